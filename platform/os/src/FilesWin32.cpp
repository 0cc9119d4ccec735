// Win32 backend of the OS layer: paths, file status, directory listings and whole-file reads.
#include "zant/os/OsLayer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>
#include <string>
#include <system_error>

namespace zant::os {

wchar_t PathSeparator() noexcept
{
    return L'\\';
}

PathKind QueryPathKind(const std::wstring& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path), error);
    if (error || !std::filesystem::exists(status)) {
        return PathKind::None;
    }
    return std::filesystem::is_regular_file(status) ? PathKind::File
           : std::filesystem::is_directory(status)  ? PathKind::Directory
                                                    : PathKind::Other;
}

namespace {

struct Listing {
    std::filesystem::directory_iterator position;  // stands on the entry to give next
    bool failed = false;                           // the listing ended on an error
    std::wstring path;                             // the directory as given
    std::wstring last;                             // the full path of the entry given last
};

}  // namespace

DirectoryHandle OpenDirectory(const std::wstring& directory)
{
    std::error_code error;
    auto listing = std::make_unique<Listing>();
    listing->position = std::filesystem::directory_iterator(std::filesystem::path(directory), error);
    if (error) {
        return nullptr;
    }
    listing->path = directory;
    return listing.release();
}

// Windows has no opens relative to a directory handle: the listed directory is opened by its path.
DirectoryHandle OpenListedDirectory(DirectoryHandle, const std::wstring& path)
{
    return OpenDirectory(path);
}

bool ReadDirectory(DirectoryHandle listing, std::wstring& name, std::wstring& fullName, PathKind& kind)
{
    if (listing == nullptr) {
        return false;
    }
    Listing& state = *static_cast<Listing*>(listing);
    auto& position = state.position;
    std::error_code error;
    if (position == std::filesystem::directory_iterator()) {
        return false;
    }
    const std::filesystem::directory_entry& current = *position;
    PathKind found = PathKind::Other;
    if (current.is_regular_file(error)) {
        found = PathKind::File;
    } else if (!error && current.is_directory(error)) {
        found = PathKind::Directory;
    }
    std::wstring wideName = current.path().filename().native();
    fullName = current.path().native();
    state.last = fullName;
    name.swap(wideName);
    kind = found;
    // It steps on after giving the entry; an error there ends the listing at the next call.
    position.increment(error);
    if (error) {
        position = std::filesystem::directory_iterator();
        state.failed = true;
    }
    return true;
}

bool ReadDirectoryName(DirectoryHandle listing, std::wstring& name, PathKind& kind)
{
    std::wstring fullName;
    return ReadDirectory(listing, name, fullName, kind);
}

void ListedPath(DirectoryHandle listing, std::wstring& path)
{
    if (listing == nullptr) {
        path.clear();
        return;
    }
    path = static_cast<const Listing*>(listing)->last;
}

bool DirectoryFailed(DirectoryHandle listing) noexcept
{
    return listing != nullptr && static_cast<const Listing*>(listing)->failed;
}

void CloseDirectory(DirectoryHandle listing) noexcept
{
    delete static_cast<Listing*>(listing);
}

bool ReadRegularFile(const std::wstring& path, std::string& contents)
{
    // The sharing the C run time's fopen grants, so that a descriptor open in an editor reads.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    struct Closer {
        HANDLE file;
        ~Closer() { ::CloseHandle(file); }
    } closer{file};
    // Only a file on disk: a pipe or a device is never read, so nothing blocks.
    LARGE_INTEGER size;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        return false;
    }
    // One byte more than the size: a read that comes back short has met the end.
    std::string buffer(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
    std::size_t total = 0;
    for (;;) {
        // At most 1 GiB at a time.
        const std::size_t wanted = buffer.size() - total;
        const DWORD chunk = wanted > 0x40000000 ? 0x40000000 : static_cast<DWORD>(wanted);
        DWORD got = 0;
        if (!::ReadFile(file, &buffer[total], chunk, &got, nullptr)) {
            return false;
        }
        total += got;
        if (got < chunk) {
            break;  // the end
        }
        if (total == buffer.size()) {
            buffer.resize(buffer.size() * 2);  // the file grew while being read
        }
    }
    buffer.resize(total);
    contents.swap(buffer);
    return true;
}

std::string FileIdentity(const std::wstring& path)
{
    // A handle with no access rights is enough to ask; backup semantics let it name a directory.
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL known = ::GetFileInformationByHandle(file, &information);
    ::CloseHandle(file);
    if (!known) {
        return std::string();
    }
    const unsigned long long index =
        (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return std::to_string(information.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

std::string DirectoryIdentity(DirectoryHandle listing)
{
    return listing == nullptr ? std::string() : FileIdentity(static_cast<const Listing*>(listing)->path);
}

bool ReadListedFile(DirectoryHandle listing, std::string& buffer, std::size_t& size)
{
    const Listing* const state = static_cast<const Listing*>(listing);
    std::string contents;
    if (state == nullptr || state->last.empty() || !ReadRegularFile(state->last, contents)) {
        return false;
    }
    buffer.swap(contents);
    size = buffer.size();
    return true;
}

PathKind QueryPathKindIn(DirectoryHandle, const std::wstring& path)
{
    return QueryPathKind(path);
}

std::filesystem::path ToNativePath(const std::wstring& path)
{
    return std::filesystem::path(path);
}

std::wstring FromNativePath(const std::filesystem::path& path)
{
    return path.native();
}

}  // namespace zant::os
