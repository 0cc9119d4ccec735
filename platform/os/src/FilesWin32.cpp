// Win32 backend of the OS layer: paths, file status, file identities and whole-file reads.
#include "zant/os/OsLayer.h"

#include "FilesWin32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

// A FILETIME count (100 ns since 1601) as nanoseconds since 1970.
std::int64_t Nanoseconds(const LARGE_INTEGER& time) noexcept
{
    return (time.QuadPart - 116444736000000000LL) * 100;
}

// The status of an open file: its basic information (times, attributes) and its identity.
bool StatusOfHandle(HANDLE file, FileStatus& status)
{
    FILE_BASIC_INFO basic{};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandle(file, &information)) {
        return false;
    }
    FileStatus found;
    found.kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory
                 : ::GetFileType(file) == FILE_TYPE_DISK                    ? PathKind::File
                                                                            : PathKind::Other;
    found.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    found.modified = Nanoseconds(basic.LastWriteTime);
    found.changed = Nanoseconds(basic.ChangeTime);
    found.device = information.dwVolumeSerialNumber;
    found.fileId = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    status = found;
    return true;
}

}  // namespace

bool ReadRegularFile(const std::wstring& path, std::string& contents, FileStatus* status)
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
    // Asked after the read, as on POSIX: a change made before the bytes were taken shows in it.
    if (status != nullptr && !StatusOfHandle(file, *status)) {
        return false;
    }
    buffer.resize(total);
    contents.swap(buffer);
    return true;
}

bool ReadRegularFile(const std::wstring& path, std::string& contents)
{
    return ReadRegularFile(path, contents, nullptr);
}

bool QueryFileStatus(const std::wstring& path, FileStatus& status)
{
    // Attributes alone: no access to the contents, which antivirus filters would scan for.
    // Backup semantics let it name a directory; links are followed.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = StatusOfHandle(file, status);
    ::CloseHandle(file);
    return known;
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

std::filesystem::path ToNativePath(const std::wstring& path)
{
    return std::filesystem::path(path);
}

std::wstring FromNativePath(const std::filesystem::path& path)
{
    return path.native();
}

}  // namespace zant::os
