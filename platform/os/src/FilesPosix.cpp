// POSIX backend of the OS layer: paths, file status, directory listings and whole-file reads.
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace zant::os {

wchar_t PathSeparator() noexcept
{
    return L'/';
}

PathKind QueryPathKind(const std::wstring& path)
{
    struct stat status;
    if (::stat(ToUtf8(path).c_str(), &status) != 0) {
        return PathKind::None;
    }
    return S_ISREG(status.st_mode) ? PathKind::File : S_ISDIR(status.st_mode) ? PathKind::Directory : PathKind::Other;
}

namespace {

struct Listing {
    DIR* directory;
    std::string prefix;  // the directory's native path with the separator std::filesystem would add
    bool failed = false; // the listing ended on an error, not at its end
    std::string full;    // the last entry's native path, its storage kept from entry to entry
};

}  // namespace

DirectoryHandle OpenDirectory(const std::wstring& directory)
{
    std::string native = ToUtf8(directory);
    DIR* const opened = ::opendir(native.c_str());
    if (opened == nullptr) {
        return nullptr;
    }
    if (!native.empty() && native.back() != '/') {
        native += '/';
    }
    try {
        return new Listing{opened, std::move(native), false, std::string()};
    } catch (...) {
        ::closedir(opened);
        throw;
    }
}

bool ReadDirectory(DirectoryHandle listing, std::wstring& name, std::wstring& fullName, PathKind& kind)
{
    if (listing == nullptr) {
        return false;
    }
    Listing& state = *static_cast<Listing*>(listing);
    for (;;) {
        errno = 0;
        const dirent* const entry = ::readdir(state.directory);
        if (entry == nullptr) {
            state.failed = errno != 0;  // an error ends the listing too, but is told apart
            return false;
        }
        const char* const entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) {
            continue;
        }
        std::string& full = state.full;
        full.assign(state.prefix).append(entryName);
        // The type the listing gives saves a status query per entry; a link, or a file system
        // that gives no types, is asked about with one, following the link.
        PathKind found = PathKind::Other;
        switch (entry->d_type) {
        case DT_REG: found = PathKind::File; break;
        case DT_DIR: found = PathKind::Directory; break;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat status;
            if (::stat(full.c_str(), &status) == 0) {
                found = S_ISREG(status.st_mode) ? PathKind::File
                        : S_ISDIR(status.st_mode) ? PathKind::Directory
                                                  : PathKind::Other;
            }
            break;
        }
        default: break;
        }
        // Converted into the outputs' own storage, which a caller that keeps them reuses.
        AssignFromUtf8(name, entryName, std::strlen(entryName));
        AssignFromUtf8(fullName, full.data(), full.size());
        kind = found;
        return true;
    }
}

bool DirectoryFailed(DirectoryHandle listing) noexcept
{
    return listing != nullptr && static_cast<const Listing*>(listing)->failed;
}

void CloseDirectory(DirectoryHandle listing) noexcept
{
    if (listing != nullptr) {
        Listing* const state = static_cast<Listing*>(listing);
        ::closedir(state->directory);
        delete state;
    }
}

bool ReadRegularFile(const std::wstring& path, std::string& contents)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then turns it away unread.
    const int file = ::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        return false;
    }
    struct Closer {
        int file;
        ~Closer() { ::close(file); }
    } closer{file};
    struct stat status;
    bool ok = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    std::string buffer;
    if (ok) {
        // One byte more than the size: a read that comes back short has met the end, so a file
        // that does not change is read with one call.
        buffer.resize(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t size = 0;
        for (;;) {
            // At most 1 GiB at a time, the most one read is sure to give.
            const std::size_t wanted = std::min<std::size_t>(buffer.size() - size, std::size_t{1} << 30);
            const ssize_t got = ::read(file, &buffer[size], wanted);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ok = false;
                break;
            }
            size += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < wanted) {
                break;  // the end
            }
            if (size == buffer.size()) {
                buffer.resize(buffer.size() * 2);  // the file grew while being read
            }
        }
        buffer.resize(size);
    }
    if (ok) {
        contents.swap(buffer);
    }
    return ok;
}

std::string FileIdentity(const std::wstring& path)
{
    struct stat status {};
    if (::stat(ToUtf8(path).c_str(), &status) != 0) {
        return std::string();
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::filesystem::path ToNativePath(const std::wstring& path)
{
    return std::filesystem::path(ToUtf8(path));
}

std::wstring FromNativePath(const std::filesystem::path& path)
{
    return FromUtf8(path.native());
}

}  // namespace zant::os
