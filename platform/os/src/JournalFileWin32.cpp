// Win32 backend of the journal file: ReadFile and WriteFile at offset 0 on a file handle.
#include "zant/os/JournalFile.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace zant::os {

JournalHandle OpenJournal(const std::wstring& path, std::wstring* error)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error != nullptr) {
            *error = L"error " + std::to_wstring(::GetLastError());
        }
        return nullptr;
    }
    return file;
}

bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit)
{
    std::string buffer(limit, '\0');
    OVERLAPPED at{};
    DWORD got = 0;
    if (limit != 0 && !::ReadFile(journal, &buffer[0], static_cast<DWORD>(limit), &got, &at) &&
        ::GetLastError() != ERROR_HANDLE_EOF) {
        return false;
    }
    buffer.resize(got);
    contents.swap(buffer);
    return true;
}

// No FlushFileBuffers: the written bytes are in the system's cache once WriteFile returns, and a
// process that is terminated loses nothing of it; a flush would cost a device write per step.
bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept
{
    OVERLAPPED at{};
    DWORD written = 0;
    return ::WriteFile(journal, bytes, static_cast<DWORD>(size), &written, &at) && written == size;
}

void CloseJournal(JournalHandle journal) noexcept
{
    if (journal != nullptr) {
        ::CloseHandle(journal);
    }
}

}  // namespace zant::os
