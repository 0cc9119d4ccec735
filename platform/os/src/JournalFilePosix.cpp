// POSIX backend of the journal file: pread and pwrite on a descriptor.
#include "zant/os/JournalFile.h"
#include "zant/os/OsLayer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zant::os {
namespace {

int Descriptor(JournalHandle journal)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(journal)) - 1;
}

}  // namespace

JournalHandle OpenJournal(const std::wstring& path, std::wstring* error)
{
    const int fd = ::open(ToNativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error != nullptr) {
            const std::string reason = std::strerror(errno);
            *error = std::wstring(reason.begin(), reason.end());
        }
        return nullptr;
    }
    // Kept as descriptor + 1, so that descriptor 0 is not the null handle.
    return reinterpret_cast<JournalHandle>(static_cast<std::intptr_t>(fd) + 1);
}

bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit)
{
    std::string buffer(limit, '\0');
    std::size_t done = 0;
    while (done < limit) {
        const ssize_t got = ::pread(Descriptor(journal), &buffer[done], limit - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    buffer.resize(done);
    contents.swap(buffer);
    return true;
}

bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept
{
    ssize_t written;
    do {
        written = ::pwrite(Descriptor(journal), bytes, size, 0);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(size);
}

void CloseJournal(JournalHandle journal) noexcept
{
    if (journal != nullptr) {
        ::close(Descriptor(journal));
    }
}

}  // namespace zant::os
