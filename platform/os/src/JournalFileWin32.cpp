// Win32 backend of the journal file: positioned writes into space written out beforehand, held
// by a share mode that lets nobody else write, no reparse point followed.
#include "JournalFileBackend.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace zant::os::detail {
namespace {

HANDLE Handle(JournalFile file) noexcept
{
    return reinterpret_cast<HANDLE>(file);
}

OVERLAPPED At(std::size_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    return at;
}

bool WriteAt(HANDLE file, const char* bytes, std::size_t size, std::size_t offset) noexcept
{
    std::size_t written = 0;
    while (written < size) {
        OVERLAPPED at = At(offset + written);
        const DWORD chunk = size - written > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size - written);
        DWORD n = 0;
        if (!::WriteFile(file, bytes + written, chunk, &n, &at) || n == 0) {
            return false;
        }
        written += n;
    }
    return true;
}

}  // namespace

// The share mode is the lock: while a held file's handle is open nobody else can open it for
// writing, and the system closes it when the process ends, however it ends.
JournalOpen OpenJournalFile(const std::wstring& path, JournalUse use, JournalFile& file, bool& created, SystemCode& code)
{
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE opened = INVALID_HANDLE_VALUE;
    created = false;
    if (use == JournalUse::Read) {
        // Sharing whatever the holder asked for, so that a journal a host holds can be read.
        opened = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, flags, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            code = ::GetLastError();
            return JournalOpen::Failed;
        }
    } else {
        created = true;
        opened = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, flags, nullptr);
        if (opened == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
            created = false;
            opened = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   flags, nullptr);
        }
        if (opened == INVALID_HANDLE_VALUE) {
            code = ::GetLastError();
            const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
            return held ? JournalOpen::InUse : JournalOpen::Failed;
        }
    }
    file = reinterpret_cast<JournalFile>(opened);
    return JournalOpen::Opened;
}

JournalOpen CheckJournalFile(JournalFile file, JournalUse use, bool created, std::size_t& size, SystemCode& code)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(Handle(file), &info)) {
        code = ::GetLastError();
        return JournalOpen::Failed;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return JournalOpen::Link;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(Handle(file)) != FILE_TYPE_DISK) {
        return JournalOpen::Foreign;
    }
    if (use == JournalUse::Hold && !created && info.nNumberOfLinks != 1) {
        return JournalOpen::NotOwned;
    }
    size = static_cast<std::size_t>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    return JournalOpen::Opened;
}

bool JournalFileSize(JournalFile file, std::size_t& size) noexcept
{
    LARGE_INTEGER end{};
    if (!::GetFileSizeEx(Handle(file), &end)) {
        return false;
    }
    size = static_cast<std::size_t>(end.QuadPart);
    return true;
}

bool ReadJournalFile(JournalFile file, char* bytes, std::size_t size, std::size_t offset, std::size_t& got,
                     SystemCode& code) noexcept
{
    got = 0;
    while (got < size) {
        OVERLAPPED at = At(offset + got);
        const DWORD chunk = size - got > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size - got);
        DWORD n = 0;
        if (!::ReadFile(Handle(file), bytes + got, chunk, &n, &at)) {
            code = ::GetLastError();
            return code == ERROR_HANDLE_EOF;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return true;
}

bool ReserveJournalFile(JournalFile file, std::size_t size, SystemCode& code) noexcept
{
    std::size_t from = 0;
    if (!JournalFileSize(file, from)) {
        code = ::GetLastError();
        return false;
    }
    // Zeros written out, not an end of file moved: the clusters are then the file's for real,
    // whatever the file system does with an extension it is not written.
    static const char zeros[4096] = {};
    for (std::size_t at = from; at < size; at += sizeof zeros) {
        if (!WriteAt(Handle(file), zeros, size - at < sizeof zeros ? size - at : sizeof zeros, at)) {
            code = ::GetLastError();
            return false;
        }
    }
    return true;
}

bool WriteJournalFile(JournalFile file, const char* bytes, std::size_t size) noexcept
{
    return WriteAt(Handle(file), bytes, size, 0);
}

// A holder lets nobody else write: an open for writing (which writes nothing) is refused exactly
// while one holds it.
bool JournalFileHeld(JournalFile /*file*/, const std::wstring& path) noexcept
{
    const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    }
    ::CloseHandle(probe);
    return false;
}

void DiscardJournalFile(JournalFile file, const std::wstring& path, bool created) noexcept
{
    CloseJournalFile(file);
    if (created) {
        ::DeleteFileW(path.c_str());
    }
}

void CloseJournalFile(JournalFile file) noexcept
{
    ::CloseHandle(Handle(file));
}

std::wstring SystemReason(SystemCode code)
{
    return L"error " + std::to_wstring(code);
}

SystemCode OutOfMemoryCode() noexcept
{
    return ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace zant::os::detail
