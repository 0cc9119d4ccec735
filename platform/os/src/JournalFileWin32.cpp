// Win32 backend of the journal file: positioned writes into space written out beforehand, held
// by a share mode that lets nobody else write, no reparse point followed.
#include "zant/os/JournalFile.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>
#include <string>

namespace zant::os {
namespace {

struct Journal {
    HANDLE file;
    std::wstring path;  // a journal opened to read: where to ask whether it is held
};

OVERLAPPED At(std::size_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    return at;
}

// Reads up to `size` bytes at `offset`, the whole of them unless the file ends first.
bool ReadAt(HANDLE file, char* bytes, std::size_t size, std::size_t offset, std::size_t& got)
{
    got = 0;
    while (got < size) {
        OVERLAPPED at = At(offset + got);
        const DWORD chunk = size - got > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size - got);
        DWORD n = 0;
        if (!::ReadFile(file, bytes + got, chunk, &n, &at)) {
            return ::GetLastError() == ERROR_HANDLE_EOF;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return true;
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

// The checks both kinds of opening make: not a reparse point, a file on a disk, empty or
// starting with the header.
JournalOpen Recognise(HANDLE file, const std::string& header, bool created, bool checkLinks, DWORD& code)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        code = ::GetLastError();
        return JournalOpen::Failed;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return JournalOpen::Link;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(file) != FILE_TYPE_DISK) {
        return JournalOpen::Foreign;
    }
    if (created) {
        return JournalOpen::Opened;
    }
    if (checkLinks && info.nNumberOfLinks != 1) {
        return JournalOpen::NotOwned;
    }
    if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0) {
        return JournalOpen::Opened;
    }
    std::string start(header.size(), '\0');
    std::size_t got = 0;
    if (!ReadAt(file, &start[0], start.size(), 0, got)) {
        code = ::GetLastError();
        return JournalOpen::Failed;
    }
    return got == header.size() && start == header ? JournalOpen::Opened : JournalOpen::Foreign;
}

bool Reserve(HANDLE file, std::size_t size) noexcept
{
    LARGE_INTEGER end{};
    if (!::GetFileSizeEx(file, &end)) {
        return false;
    }
    const std::size_t from = static_cast<std::size_t>(end.QuadPart);
    if (from >= size) {
        return true;
    }
    // Zeros written out, not an end of file moved: the clusters are then the file's for real,
    // whatever the file system does with an extension it is not written.
    static const char zeros[4096] = {};
    for (std::size_t at = from; at < size; at += sizeof zeros) {
        if (!WriteAt(file, zeros, size - at < sizeof zeros ? size - at : sizeof zeros, at)) {
            return false;
        }
    }
    return true;
}

JournalHandle Fail(JournalOpen why, JournalOpen& status, DWORD code, std::wstring* error)
{
    status = why;
    if (error != nullptr) {
        *error = L"error " + std::to_wstring(code);
    }
    return nullptr;
}

}  // namespace

// The share mode is the lock: while this handle is open nobody else can open the file for
// writing, and the system closes it when the process ends, however it ends.
JournalHandle OpenJournal(const std::wstring& path, const std::string& header, std::size_t reserve,
                          JournalOpen& status, std::wstring* error)
{
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    bool created = true;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
        created = false;
        file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        return Fail(held ? JournalOpen::InUse : JournalOpen::Failed, status, code, error);
    }
    DWORD code = 0;
    JournalOpen why = Recognise(file, header, created, true, code);
    if (why == JournalOpen::Opened && !Reserve(file, reserve)) {
        code = ::GetLastError();
        why = JournalOpen::NoSpace;
    }
    Journal* journal = why == JournalOpen::Opened ? new (std::nothrow) Journal{file, std::wstring()} : nullptr;
    if (journal == nullptr) {
        ::CloseHandle(file);
        if (created) {
            ::DeleteFileW(path.c_str());
        }
        return Fail(why == JournalOpen::Opened ? JournalOpen::Failed : why, status,
                    why == JournalOpen::Opened ? ERROR_NOT_ENOUGH_MEMORY : code, error);
    }
    status = JournalOpen::Opened;
    return journal;
}

JournalHandle OpenJournalToRead(const std::wstring& path, const std::string& header, JournalOpen& status,
                                std::wstring* error)
{
    // Sharing whatever the holder asked for, so that a journal a host holds can be read.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Fail(JournalOpen::Failed, status, ::GetLastError(), error);
    }
    DWORD code = 0;
    const JournalOpen why = Recognise(file, header, false, false, code);
    Journal* journal = why == JournalOpen::Opened ? new (std::nothrow) Journal{file, path} : nullptr;
    if (journal == nullptr) {
        ::CloseHandle(file);
        return Fail(why == JournalOpen::Opened ? JournalOpen::Failed : why, status,
                    why == JournalOpen::Opened ? ERROR_NOT_ENOUGH_MEMORY : code, error);
    }
    status = JournalOpen::Opened;
    return journal;
}

// A holder lets nobody else write: an open for writing (which writes nothing) is refused exactly
// while one holds it.
bool JournalHeld(JournalHandle journal) noexcept
{
    const HANDLE probe = ::CreateFileW(static_cast<const Journal*>(journal)->path.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    }
    ::CloseHandle(probe);
    return false;
}

bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit)
{
    const HANDLE file = static_cast<const Journal*>(journal)->file;
    LARGE_INTEGER end{};
    if (!::GetFileSizeEx(file, &end)) {
        return false;
    }
    // No more room than the file has, whatever a record's lengths claim.
    const std::size_t size = static_cast<unsigned long long>(end.QuadPart) < limit ? static_cast<std::size_t>(end.QuadPart) : limit;
    std::string bytes(size, '\0');
    std::size_t got = 0;
    if (!ReadAt(file, &bytes[0], size, 0, got)) {
        return false;
    }
    bytes.resize(got);
    contents.swap(bytes);
    return true;
}

bool ReserveJournal(JournalHandle journal, std::size_t size) noexcept
{
    return Reserve(static_cast<Journal*>(journal)->file, size);
}

bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept
{
    return WriteAt(static_cast<Journal*>(journal)->file, static_cast<const char*>(bytes), size, 0);
}

void CloseJournal(JournalHandle journal) noexcept
{
    if (Journal* open = static_cast<Journal*>(journal)) {
        ::CloseHandle(open->file);
        delete open;
    }
}

}  // namespace zant::os
