// POSIX backend of the journal file: positioned writes into space allocated beforehand, an
// open-file-description lock, no link followed at the last component.
#include "JournalFileBackend.h"

#include "zant/os/OsLayer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace zant::os::detail {
namespace {

int Fd(JournalFile file) noexcept
{
    return static_cast<int>(file);
}

// One holder at a time. An open-file-description lock belongs to this open file, so the system
// drops it when the process dies however it dies, and a second open in this process conflicts
// as well; where there is none, flock has the same two properties.
bool Lock(int fd)
{
#ifdef F_OFD_SETLK
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
#else
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

}  // namespace

JournalOpen OpenJournalFile(const std::wstring& path, JournalUse use, JournalFile& file, bool& created, SystemCode& code)
{
    const std::string native = ToNativePath(path);
    int fd = -1;
    created = false;
    if (use == JournalUse::Read) {
        fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } else {
        // O_EXCL never follows a link and O_NOFOLLOW refuses one: only a file made here, or one
        // already there under this very name, is opened.
        created = true;
        fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(native.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        }
    }
    if (fd < 0) {
        code = static_cast<SystemCode>(errno);
        return code == ELOOP ? JournalOpen::Link : JournalOpen::Failed;
    }
    file = fd;
    return JournalOpen::Opened;
}

JournalOpen CheckJournalFile(JournalFile file, JournalUse use, bool created, std::size_t& size, SystemCode& code)
{
    struct stat opened {};
    if (::fstat(Fd(file), &opened) != 0) {
        code = static_cast<SystemCode>(errno);
        return JournalOpen::Failed;
    }
    if (!S_ISREG(opened.st_mode)) {
        return JournalOpen::Foreign;
    }
    if (use == JournalUse::Hold) {
        if (!created && (opened.st_uid != ::geteuid() || opened.st_nlink != 1)) {
            return JournalOpen::NotOwned;  // another user's file, or one that another name also reaches
        }
        if (!Lock(Fd(file))) {
            code = static_cast<SystemCode>(errno);
            return code == EAGAIN || code == EACCES || code == EWOULDBLOCK ? JournalOpen::InUse : JournalOpen::Failed;
        }
    }
    size = static_cast<std::size_t>(opened.st_size);
    return JournalOpen::Opened;
}

bool JournalFileSize(JournalFile file, std::size_t& size) noexcept
{
    struct stat status {};
    if (::fstat(Fd(file), &status) != 0) {
        return false;
    }
    size = static_cast<std::size_t>(status.st_size);
    return true;
}

bool ReadJournalFile(JournalFile file, char* bytes, std::size_t size, std::size_t offset, std::size_t& got,
                     SystemCode& code) noexcept
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(Fd(file), bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            code = static_cast<SystemCode>(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReserveJournalFile(JournalFile file, std::size_t size, SystemCode& code) noexcept
{
    // posix_fallocate allocates the blocks (writing zeros itself where the file system cannot):
    // unlike ftruncate's sparse extension, a write into them later needs no space.
    const int refused = ::posix_fallocate(Fd(file), 0, static_cast<off_t>(size));
    code = static_cast<SystemCode>(refused);
    return refused == 0;
}

bool WriteJournalFile(JournalFile file, const char* bytes, std::size_t size) noexcept
{
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(Fd(file), bytes + written, size - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool JournalFileHeld(JournalFile file, const std::wstring& /*path*/) noexcept
{
    const int fd = Fd(file);
#ifdef F_OFD_GETLK
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
#else
    // No query for flock: a shared hold taken and given back at once, which changes nothing.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK;
    }
    ::flock(fd, LOCK_UN);
    return false;
#endif
}

void DiscardJournalFile(JournalFile file, const std::wstring& path, bool created) noexcept
{
    if (created) {
        // Only the file made here, should something else have taken its name meanwhile.
        struct stat opened {};
        struct stat named {};
        try {
            const std::string native = ToNativePath(path);
            if (::fstat(Fd(file), &opened) == 0 && ::lstat(native.c_str(), &named) == 0 &&
                named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
                ::unlink(native.c_str());
            }
        } catch (const std::bad_alloc&) {
            // No memory to convert the path again: the empty file stays behind.
        }
    }
    CloseJournalFile(file);
}

void CloseJournalFile(JournalFile file) noexcept
{
    ::close(Fd(file));
}

std::wstring SystemReason(SystemCode code)
{
    const std::string reason = std::strerror(code == 0 ? EINVAL : static_cast<int>(code));
    return std::wstring(reason.begin(), reason.end());
}

SystemCode OutOfMemoryCode() noexcept
{
    return ENOMEM;
}

}  // namespace zant::os::detail
