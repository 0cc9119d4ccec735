// POSIX backend of the journal file: positioned writes into space allocated beforehand, an
// open-file-description lock, no link followed at the last component.
#include "zant/os/JournalFile.h"
#include "zant/os/OsLayer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace zant::os {
namespace {

struct Journal {
    int fd;
};

std::wstring Reason(int code)
{
    const std::string reason = std::strerror(code);
    return std::wstring(reason.begin(), reason.end());
}

// Reads up to `size` bytes at `offset`, the whole of them unless the file ends first.
bool ReadAt(int fd, char* bytes, std::size_t size, off_t offset, std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A file is the journal when it is empty (made by a start that died before its first write) or
// begins with the header; nothing else is ever written to.
JournalOpen Recognise(int fd, const struct stat& status, const std::string& header, int& code)
{
    if (!S_ISREG(status.st_mode)) {
        return JournalOpen::Foreign;
    }
    if (status.st_size == 0) {
        return JournalOpen::Opened;
    }
    std::string start(header.size(), '\0');
    std::size_t got = 0;
    if (!ReadAt(fd, &start[0], start.size(), 0, got)) {
        code = errno;
        return JournalOpen::Failed;
    }
    return got == header.size() && start == header ? JournalOpen::Opened : JournalOpen::Foreign;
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

JournalHandle Fail(JournalOpen why, JournalOpen& status, int code, std::wstring* error)
{
    status = why;
    if (error != nullptr) {
        *error = Reason(code == 0 ? EINVAL : code);
    }
    return nullptr;
}

}  // namespace

JournalHandle OpenJournal(const std::wstring& path, const std::string& header, std::size_t reserve,
                          JournalOpen& status, std::wstring* error)
{
    const std::string native = ToNativePath(path);
    // O_EXCL never follows a link and O_NOFOLLOW refuses one: only a file made here, or one
    // already there under this very name, is opened.
    bool created = true;
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(native.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (fd < 0) {
        const int code = errno;
        return Fail(code == ELOOP ? JournalOpen::Link : JournalOpen::Failed, status, code, error);
    }
    int code = 0;
    struct stat opened {};
    JournalOpen why = JournalOpen::Opened;
    if (::fstat(fd, &opened) != 0) {
        code = errno;
        why = JournalOpen::Failed;
    } else if (!S_ISREG(opened.st_mode)) {
        why = JournalOpen::Foreign;
    } else if (!created && (opened.st_uid != ::geteuid() || opened.st_nlink != 1)) {
        why = JournalOpen::NotOwned;  // another user's file, or one that another name also reaches
    } else if (!Lock(fd)) {
        code = errno;
        why = code == EAGAIN || code == EACCES || code == EWOULDBLOCK ? JournalOpen::InUse : JournalOpen::Failed;
    } else if (!created) {
        why = Recognise(fd, opened, header, code);
    }
    if (why == JournalOpen::Opened) {
        // posix_fallocate allocates the blocks (writing zeros itself where the file system
        // cannot): unlike ftruncate's sparse extension, a write into them later needs no space.
        code = ::posix_fallocate(fd, 0, static_cast<off_t>(reserve));
        why = code == 0 ? JournalOpen::Opened : JournalOpen::NoSpace;
    }
    Journal* journal = why == JournalOpen::Opened ? new (std::nothrow) Journal{fd} : nullptr;
    if (journal == nullptr) {
        if (created) {
            // Only the file made here, should something else have taken its name meanwhile.
            struct stat named {};
            if (::lstat(native.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
                ::unlink(native.c_str());
            }
        }
        ::close(fd);
        return why == JournalOpen::Opened ? Fail(JournalOpen::Failed, status, ENOMEM, error) : Fail(why, status, code, error);
    }
    status = JournalOpen::Opened;
    return journal;
}

JournalHandle OpenJournalToRead(const std::wstring& path, const std::string& header, JournalOpen& status,
                                std::wstring* error)
{
    const int fd = ::open(ToNativePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        return Fail(code == ELOOP ? JournalOpen::Link : JournalOpen::Failed, status, code, error);
    }
    int code = 0;
    struct stat opened {};
    const JournalOpen why = ::fstat(fd, &opened) != 0 ? (code = errno, JournalOpen::Failed) : Recognise(fd, opened, header, code);
    Journal* journal = why == JournalOpen::Opened ? new (std::nothrow) Journal{fd} : nullptr;
    if (journal == nullptr) {
        ::close(fd);
        return why == JournalOpen::Opened ? Fail(JournalOpen::Failed, status, ENOMEM, error) : Fail(why, status, code, error);
    }
    status = JournalOpen::Opened;
    return journal;
}

bool JournalHeld(JournalHandle journal) noexcept
{
    const int fd = static_cast<const Journal*>(journal)->fd;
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

bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit)
{
    const int fd = static_cast<const Journal*>(journal)->fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    // No more room than the file has, whatever a record's lengths claim.
    const std::size_t size = static_cast<std::size_t>(status.st_size) < limit ? static_cast<std::size_t>(status.st_size) : limit;
    std::string bytes(size, '\0');
    std::size_t got = 0;
    if (!ReadAt(fd, &bytes[0], size, 0, got)) {
        return false;
    }
    bytes.resize(got);
    contents.swap(bytes);
    return true;
}

bool ReserveJournal(JournalHandle journal, std::size_t size) noexcept
{
    return ::posix_fallocate(static_cast<Journal*>(journal)->fd, 0, static_cast<off_t>(size)) == 0;
}

bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept
{
    const int fd = static_cast<Journal*>(journal)->fd;
    const char* at = static_cast<const char*>(bytes);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(fd, at + written, size - written, static_cast<off_t>(written));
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

void CloseJournal(JournalHandle journal) noexcept
{
    if (Journal* open = static_cast<Journal*>(journal)) {
        ::close(open->fd);
        delete open;
    }
}

}  // namespace zant::os
