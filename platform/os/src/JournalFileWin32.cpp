// Win32 backend of the journal file: a view of a file mapping of its first page.
#include "zant/os/JournalFile.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <new>

namespace zant::os {
namespace {

struct Journal {
    HANDLE file;
    HANDLE mapping;
    void* page;
};

}  // namespace

// The view's pages belong to the system's cache: a process that is terminated loses nothing
// written to them. No FlushViewOfFile or FlushFileBuffers: that would cost a device write a step.
JournalHandle OpenJournal(const std::wstring& path, std::wstring* error)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A mapping larger than the file makes the file that long.
    const HANDLE mapping = file == INVALID_HANDLE_VALUE
                               ? nullptr
                               : ::CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, kJournalCapacity, nullptr);
    void* page = mapping == nullptr ? nullptr : ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kJournalCapacity);
    Journal* journal = page == nullptr ? nullptr : new (std::nothrow) Journal{file, mapping, page};
    if (journal == nullptr) {
        const DWORD code = ::GetLastError();
        if (page != nullptr) {
            ::UnmapViewOfFile(page);
        }
        if (mapping != nullptr) {
            ::CloseHandle(mapping);
        }
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
        }
        if (error != nullptr) {
            *error = L"error " + std::to_wstring(code);
        }
    }
    return journal;
}

bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit)
{
    const Journal* open = static_cast<const Journal*>(journal);
    contents.assign(static_cast<const char*>(open->page), limit < kJournalCapacity ? limit : kJournalCapacity);
    return true;
}

bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept
{
    if (size > kJournalCapacity) {
        return false;
    }
    std::memcpy(static_cast<Journal*>(journal)->page, bytes, size);
    return true;
}

void CloseJournal(JournalHandle journal) noexcept
{
    if (Journal* open = static_cast<Journal*>(journal)) {
        ::UnmapViewOfFile(open->page);
        ::CloseHandle(open->mapping);
        ::CloseHandle(open->file);
        delete open;
    }
}

}  // namespace zant::os
