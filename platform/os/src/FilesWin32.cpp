// Win32 backend of the OS layer: paths, file status, file identities and whole-file reads.
#include "zant/os/OsLayer.h"

#include "FilesWin32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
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

// NtQueryFullAttributesFile's answer (FILE_NETWORK_OPEN_INFORMATION).
struct NetworkOpenInformation {
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    LARGE_INTEGER allocationSize;
    LARGE_INTEGER endOfFile;
    ULONG fileAttributes;
};

struct CountedText {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};

struct ObjectAttributes {
    ULONG length;
    HANDLE rootDirectory;
    CountedText* objectName;
    ULONG attributes;
    PVOID securityDescriptor;
    PVOID securityQualityOfService;
};

using QueryFullAttributes = LONG(NTAPI*)(ObjectAttributes*, NetworkOpenInformation*);

// The system's own path of a file: "\??\" before the full path ("\??\UNC\" for a share).
std::wstring SystemPath(const std::wstring& path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return std::wstring();
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed) {
        return std::wstring();
    }
    full.resize(length);
    if (full.rfind(L"\\\\?\\", 0) == 0) {
        return L"\\??\\" + full.substr(4);
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\??\\UNC\\" + full.substr(2);
    }
    return L"\\??\\" + full;
}

}  // namespace

bool QueryTimesAndSize(const std::wstring& path, FileStatus& status)
{
    // The attributes, times and size of the file itself (links followed), as the file system holds
    // them for the file rather than the copy a directory listing holds: asked by path in one call,
    // with no handle of this process's opened (under Wine a handle costs a round trip to its server,
    // this call none).
    static const auto query = reinterpret_cast<QueryFullAttributes>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryFullAttributesFile")));
    std::wstring name = SystemPath(path);
    if (query == nullptr || name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE) {
        return false;
    }
    CountedText text{static_cast<USHORT>(name.size() * sizeof(wchar_t)), static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                     &name[0]};
    ObjectAttributes attributes{sizeof(ObjectAttributes), nullptr, &text, 0x40 /* OBJ_CASE_INSENSITIVE */, nullptr, nullptr};
    NetworkOpenInformation information{};
    if (query(&attributes, &information) < 0) {
        return false;
    }
    status.kind = (information.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory
                  : (information.fileAttributes & FILE_ATTRIBUTE_DEVICE) != 0  ? PathKind::Other
                                                                               : PathKind::File;
    status.size = static_cast<std::uint64_t>(information.endOfFile.QuadPart);
    status.modified = Nanoseconds(information.lastWriteTime);
    status.changed = Nanoseconds(information.changeTime);
    return true;
}

bool QueryIdentity(HANDLE file, std::uint64_t& device, std::uint64_t& fileId, std::uint64_t& fileIdHigh)
{
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        device = id.VolumeSerialNumber;
        std::memcpy(&fileId, id.FileId.Identifier, 8);
        std::memcpy(&fileIdHigh, id.FileId.Identifier + 8, 8);
        return true;
    }
    // A file system without 128-bit ids (FAT) gives its 64-bit index this way.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        return false;
    }
    device = information.dwVolumeSerialNumber;
    fileId = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    fileIdHigh = 0;
    return true;
}

bool QueryPathIdentity(const std::wstring& path, std::uint64_t& device, std::uint64_t& fileId, std::uint64_t& fileIdHigh)
{
    // A handle with no access rights is enough to ask; backup semantics let it name a directory.
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = QueryIdentity(file, device, fileId, fileIdHigh);
    ::CloseHandle(file);
    return known;
}

namespace {

// The status of an open file: its basic and standard information and its identity, all of the one
// file the handle holds (so that what was read and the status kept with it cannot be two files).
bool StatusOfHandle(HANDLE file, FileStatus& status)
{
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    FileStatus found;
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        !QueryIdentity(file, found.device, found.fileId, found.fileIdHigh)) {
        return false;
    }
    found.kind = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory
                 : ::GetFileType(file) == FILE_TYPE_DISK              ? PathKind::File
                                                                      : PathKind::Other;
    found.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    found.modified = Nanoseconds(basic.LastWriteTime);
    found.changed = Nanoseconds(basic.ChangeTime);
    status = found;
    return true;
}

}  // namespace

bool ReadToEnd(HANDLE file, std::string& buffer, std::size_t& total)
{
    total = 0;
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
            return true;  // the end
        }
        if (total == buffer.size()) {
            buffer.resize(buffer.size() * 2);  // the file grew while being read
        }
    }
}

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
    if (!ReadToEnd(file, buffer, total)) {
        return false;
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
    FileStatus found;
    if (!QueryTimesAndSize(path, found) || !QueryPathIdentity(path, found.device, found.fileId, found.fileIdHigh)) {
        return false;
    }
    status = found;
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

std::filesystem::path ToNativePath(const std::wstring& path)
{
    return std::filesystem::path(path);
}

std::wstring FromNativePath(const std::filesystem::path& path)
{
    return path.native();
}

}  // namespace zant::os
