// Win32 backend of files read and written whole: no reparse point followed when reading, a new
// file and MoveFileExW when writing.
#include "zant/os/WholeFile.h"

#include "FilesWin32.h"
#include "SystemMessageWin32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace zant::os {
namespace {

void SetError(std::wstring* error, DWORD code)
{
    if (error != nullptr) {
        *error = detail::SystemMessage(code);
    }
}

bool NoSpace(DWORD code) noexcept
{
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

struct Closer {
    HANDLE file;
    ~Closer() { ::CloseHandle(file); }
};

}  // namespace

OwnFileRead ReadOwnFile(const std::wstring& path, std::string& contents, std::wstring* error, std::string_view start)
{
    // The reparse point itself is opened, not what it leads to, so that it can be refused; backup
    // semantics open a directory too, which is then told apart. The sharing lets a writer replace
    // the file meanwhile. Windows has no owner to compare here as
    // simply as POSIX: a file's place in the user's own profile is what keeps others out.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                      nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return OwnFileRead::Missing;
        }
        SetError(error, code);
        return OwnFileRead::Failed;
    }
    const Closer closer{file};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        SetError(error, ::GetLastError());
        return OwnFileRead::Failed;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return OwnFileRead::Link;
    }
    LARGE_INTEGER size;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(file) != FILE_TYPE_DISK ||
        !::GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        return OwnFileRead::NotFile;
    }
    if (!start.empty()) {
        char head[64];
        const auto wanted = static_cast<DWORD>(
            std::min({start.size(), sizeof head, static_cast<std::size_t>(size.QuadPart)}));
        DWORD got = 0;
        LARGE_INTEGER origin{};
        if (!::ReadFile(file, head, wanted, &got, nullptr) || !::SetFilePointerEx(file, origin, nullptr, FILE_BEGIN)) {
            SetError(error, ::GetLastError());
            return OwnFileRead::Failed;
        }
        if (start.compare(0, got, head, got) != 0) {
            return OwnFileRead::Unexpected;
        }
    }
    std::string buffer(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
    std::size_t total = 0;
    if (!ReadToEnd(file, buffer, total)) {
        SetError(error, ::GetLastError());
        return OwnFileRead::Failed;
    }
    buffer.resize(total);
    contents.swap(buffer);
    return OwnFileRead::Read;
}

FileReplace ReplaceFileContents(const std::wstring& path, const std::vector<std::string_view>& pieces,
                                std::wstring* error)
{
    static std::atomic<unsigned> calls{0};
    const std::wstring temporary =
        path + L".new-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(calls++);
    const HANDLE file =
        ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        SetError(error, code);
        return NoSpace(code) ? FileReplace::NoSpace : FileReplace::Failed;
    }
    DWORD failure = ERROR_SUCCESS;
    {
        const Closer closer{file};
        for (const std::string_view piece : pieces) {
            for (std::size_t written = 0; written < piece.size() && failure == ERROR_SUCCESS;) {
                const std::size_t left = piece.size() - written;
                const DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
                DWORD n = 0;
                if (!::WriteFile(file, piece.data() + written, chunk, &n, nullptr)) {
                    failure = ::GetLastError();
                } else if (n == 0) {
                    failure = ERROR_DISK_FULL;
                } else {
                    written += n;
                }
            }
        }
    }
    // Another process replacing the same file at the same moment is refused for that moment (the
    // file is being renamed): a few tries more, then the other's file stands.
    for (int attempt = 0; failure == ERROR_SUCCESS; ++attempt) {
        if (::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            break;
        }
        const DWORD code = ::GetLastError();
        if (attempt >= 20 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) {
            failure = code;
            break;
        }
        ::Sleep(1);
    }
    if (failure != ERROR_SUCCESS) {
        ::DeleteFileW(temporary.c_str());
        SetError(error, failure);
        return NoSpace(failure) ? FileReplace::NoSpace : FileReplace::Failed;
    }
    return FileReplace::Replaced;
}

bool RemoveFile(const std::wstring& path, std::wstring* error)
{
    if (!::DeleteFileW(path.c_str())) {
        SetError(error, ::GetLastError());
        return false;
    }
    return true;
}

}  // namespace zant::os
