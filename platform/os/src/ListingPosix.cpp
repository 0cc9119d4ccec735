// POSIX backend of the OS layer's directory listings: getdents64 on an open directory, and the
// opens and status queries made relative to it.
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#include "ReadToEndPosix.h"
#include "StatusPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace zant::os {
namespace {

// The first read of a listed file: descriptors are far smaller, so one read takes the whole file.
constexpr std::size_t kFirstReadBytes = 64 * 1024;

using detail::KindOf;

// The kind of the entry that a listing gives, links followed: the type the listing gives saves
// a status query per entry; a link, or a file system that gives no types, is asked about with
// one, relative to the listing's directory.
PathKind EntryKind(int directory, const char* name, unsigned char type)
{
    switch (type) {
    case DT_REG: return PathKind::File;
    case DT_DIR: return PathKind::Directory;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat status;
        return ::fstatat(directory, name, &status, 0) == 0 ? KindOf(status) : PathKind::Other;
    }
    default: return PathKind::Other;
    }
}

// An open directory: read a block of entries at a time with getdents64, and the base of the
// opens and status queries made relative to it, so that no path is walked again by the kernel.
struct Listing {
    int directory = -1;
    std::wstring path;   // the directory's path as given, with a separator at its end
    std::string prefix;  // the same as the native path
    bool failed = false; // the listing ended on an error, not at its end
    std::string full;    // the last entry's native path, its storage kept from entry to entry
    const char* name = nullptr;          // the last entry's name, inside `entries`
    bool listedAsFile = false;           // the listing itself called the last entry a regular file
    std::unique_ptr<char[]> entries;     // made at the first read: a base that is never listed needs none
    std::size_t offset = 0;
    std::size_t filled = 0;
    std::string scratch;  // the native text of the last path asked about below the directory

    static constexpr std::size_t kEntryBytes = 32 * 1024;

    ~Listing()
    {
        if (directory >= 0) {
            ::close(directory);
        }
    }

    // The next entry's name and kind, "." and ".." left out; null at the end or on an error.
    const char* Next(PathKind& kind)
    {
        if (!entries) {
            entries.reset(new char[kEntryBytes]);
        }
        for (;;) {
            if (offset >= filled) {
                const ssize_t got = ::getdents64(directory, entries.get(), kEntryBytes);
                if (got <= 0) {
                    failed = got < 0;  // an error ends the listing too, but is told apart
                    name = nullptr;
                    return nullptr;
                }
                offset = 0;
                filled = static_cast<std::size_t>(got);
            }
            const auto* const entry = reinterpret_cast<const struct dirent64*>(entries.get() + offset);
            offset += entry->d_reclen;
            const char* const entryName = entry->d_name;
            if (entryName[0] == '.' && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0'))) {
                continue;
            }
            kind = EntryKind(directory, entryName, entry->d_type);
            listedAsFile = entry->d_type == DT_REG;
            name = entryName;
            return entryName;
        }
    }
};

// Opens `native` (relative to `at`) as a directory listing named by `path`; null when it
// cannot be read.
DirectoryHandle OpenListing(int at, const char* native, const std::wstring& path)
{
    // Made before the directory is opened, so that a failure to allocate leaves nothing open.
    auto listing = std::make_unique<Listing>();
    listing->directory = ::openat(at, native, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
    if (listing->directory < 0) {
        return nullptr;
    }
    listing->path = path;
    if (!listing->path.empty() && listing->path.back() != L'/') {
        listing->path += L'/';
    }
    listing->prefix = ToUtf8(listing->path);
    return listing.release();
}

}  // namespace

DirectoryHandle OpenDirectory(const std::wstring& directory)
{
    return OpenListing(AT_FDCWD, ToUtf8(directory).c_str(), directory);
}

DirectoryHandle OpenListedDirectory(DirectoryHandle parent, const std::wstring& path)
{
    const Listing* const state = static_cast<const Listing*>(parent);
    if (state == nullptr || state->name == nullptr) {
        return OpenDirectory(path);
    }
    return OpenListing(state->directory, state->name, path);
}

bool ReadDirectory(DirectoryHandle listing, std::wstring& name, std::wstring& fullName, PathKind& kind)
{
    if (!ReadDirectoryName(listing, name, kind)) {
        return false;
    }
    ListedPath(listing, fullName);
    return true;
}

bool ReadDirectoryName(DirectoryHandle listing, std::wstring& name, PathKind& kind)
{
    if (listing == nullptr) {
        return false;
    }
    Listing& state = *static_cast<Listing*>(listing);
    PathKind found = PathKind::Other;
    const char* const entryName = state.Next(found);
    if (entryName == nullptr) {
        return false;
    }
    AssignFromUtf8(name, entryName, std::strlen(entryName));
    kind = found;
    return true;
}

void ListedPath(DirectoryHandle listing, std::wstring& path)
{
    Listing* const state = static_cast<Listing*>(listing);
    if (state == nullptr || state->name == nullptr) {
        path.clear();
        return;
    }
    std::string& full = state->full;
    full.assign(state->prefix).append(state->name);
    AssignFromUtf8(path, full.data(), full.size());
}

bool DirectoryFailed(DirectoryHandle listing) noexcept
{
    return listing != nullptr && static_cast<const Listing*>(listing)->failed;
}

void CloseDirectory(DirectoryHandle listing) noexcept
{
    delete static_cast<Listing*>(listing);
}

std::string DirectoryIdentity(DirectoryHandle directory)
{
    struct stat status {};
    if (directory == nullptr || ::fstat(static_cast<const Listing*>(directory)->directory, &status) != 0) {
        return std::string();
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

PathKind QueryPathKindIn(DirectoryHandle directory, const std::wstring& path)
{
    Listing* const state = static_cast<Listing*>(directory);
    // Below the directory's own path, the rest of the path resolves from the open directory
    // exactly as the whole path does from the root (".." included), without walking again the
    // components they share. A rest that is empty or starts at the root is asked about whole.
    if (state == nullptr || state->path.empty() || path.size() <= state->path.size() ||
        path.compare(0, state->path.size(), state->path) != 0 || path[state->path.size()] == L'/') {
        return QueryPathKind(path);
    }
    std::string& rest = state->scratch;
    AssignToUtf8(rest, path.data() + state->path.size(), path.size() - state->path.size());
    struct stat status;
    return ::fstatat(state->directory, rest.c_str(), &status, 0) == 0 ? KindOf(status) : PathKind::None;
}

namespace {

// ReadListedFile, and the status of the open file once the bytes are in when `status` is not null.
bool ReadListed(DirectoryHandle listing, std::string& buffer, std::size_t& size, FileStatus* status)
{
    const Listing* const state = static_cast<const Listing*>(listing);
    if (state == nullptr || state->name == nullptr) {
        return false;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int file = ::openat(state->directory, state->name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        return false;
    }
    struct Closer {
        int file;
        ~Closer() { ::close(file); }
    } closer{file};
    // A regular file that the listing named as one is read without a status query: a read that
    // comes back short of the buffer has met its end. Only a file that fills the buffer, or one
    // the listing did not call regular (a link), is asked about first, so that a FIFO or a device
    // put there meanwhile is never read to no end.
    bool asked = false;
    const auto regular = [&] {
        asked = true;
        struct stat opened;
        return ::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode);
    };
    if (!state->listedAsFile && !regular()) {
        return false;
    }
    if (buffer.size() < kFirstReadBytes) {
        buffer.resize(kFirstReadBytes);
    }
    // Past a first read that fills the buffer, only a file known to be regular is read on.
    std::size_t got = 0;
    if (!detail::ReadToEnd(file, buffer, got, [&] { return asked || regular(); })) {
        return false;
    }
    // Asked after the read: whatever changed the file before the bytes were taken shows in it
    // (a change made later has a later time, which a cache then does not trust).
    if (status != nullptr) {
        struct stat opened;
        if (::fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            return false;
        }
        *status = detail::StatusOf(opened);
    }
    size = got;
    return true;
}

}  // namespace

bool ReadListedFile(DirectoryHandle listing, std::string& buffer, std::size_t& size)
{
    return ReadListed(listing, buffer, size, nullptr);
}

bool ReadListedFile(DirectoryHandle listing, std::string& buffer, std::size_t& size, FileStatus& status)
{
    return ReadListed(listing, buffer, size, &status);
}

bool ListedFileStatus(DirectoryHandle listing, FileStatus& status)
{
    const Listing* const state = static_cast<const Listing*>(listing);
    if (state == nullptr || state->name == nullptr) {
        return false;
    }
    struct stat found;
    if (::fstatat(state->directory, state->name, &found, 0) != 0) {
        return false;
    }
    status = detail::StatusOf(found);
    return true;
}

}  // namespace zant::os
