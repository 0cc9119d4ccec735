// POSIX backend of the journal file: a MAP_SHARED mapping of its first page.
#include "zant/os/JournalFile.h"
#include "zant/os/OsLayer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace zant::os {
namespace {

// Keeps a journal in a file through shared memory: a write is a plain copy into the mapping, which
// the kernel carries to the file even if the process dies afterwards. OpenJournal hands out a heap
// object that owns the descriptor and the mapping, and CloseJournal releases them. Nothing here
// locks, so callers must order concurrent reads and writes.
struct Journal {
    int fd;
    void* page;
};

std::wstring Reason(int code)
{
    const std::string reason = std::strerror(code);
    return std::wstring(reason.begin(), reason.end());
}

}  // namespace

JournalHandle OpenJournal(const std::wstring& path, std::wstring* error)
{
    // Stays 0 until a step fails; errno is saved here before the cleanup calls can change it.
    int code = 0;
    struct stat status {};
    void* page = MAP_FAILED;
    const int fd = ::open(ToNativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        code = errno;
    } else if (!S_ISREG(status.st_mode)) {
        code = EINVAL;
    } else if (status.st_size < static_cast<off_t>(kJournalCapacity) && ::ftruncate(fd, kJournalCapacity) != 0) {
        code = errno;  // a page past the end of the file cannot be written through a mapping
    } else if ((page = ::mmap(nullptr, kJournalCapacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
        code = errno;
    }
    // A failed allocation leaves code at 0, which the cleanup below reports as ENOMEM.
    Journal* journal = code != 0 ? nullptr : new (std::nothrow) Journal{fd, page};
    if (journal == nullptr) {
        if (page != MAP_FAILED) {
            ::munmap(page, kJournalCapacity);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        if (error != nullptr) {
            *error = Reason(code == 0 ? ENOMEM : code);
        }
    }
    return journal;
}

bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit)
{
    const Journal* open = static_cast<const Journal*>(journal);
    // A limit above the capacity is cut to it; zero bytes are copied like the rest.
    const std::size_t size = limit < kJournalCapacity ? limit : kJournalCapacity;
    contents.assign(static_cast<const char*>(open->page), size);
    return true;
}

bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept
{
    // Refused before anything is copied; a shorter write leaves the bytes after it as they were.
    if (size > kJournalCapacity) {
        return false;
    }
    std::memcpy(static_cast<Journal*>(journal)->page, bytes, size);
    return true;
}

void CloseJournal(JournalHandle journal) noexcept
{
    if (Journal* open = static_cast<Journal*>(journal)) {
        ::munmap(open->page, kJournalCapacity);
        ::close(open->fd);
        delete open;
    }
}

}  // namespace zant::os
