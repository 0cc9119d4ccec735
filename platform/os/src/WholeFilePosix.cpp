// POSIX backend of files read and written whole: no link followed when reading, a new file and a
// rename when writing.
#include "zant/os/WholeFile.h"

#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#include "ReadToEndPosix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace zant::os {
namespace {

std::wstring Reason(int code)
{
    return FromUtf8(std::strerror(code));
}

void SetError(std::wstring* error, int code)
{
    if (error != nullptr) {
        *error = Reason(code);
    }
}

// Closes a descriptor on the way out.
struct Closer {
    int file;
    ~Closer()
    {
        if (file >= 0) {
            ::close(file);
        }
    }
};

}  // namespace

OwnFileRead ReadOwnFile(const std::wstring& path, std::string& contents, std::wstring* error, std::string_view start)
{
    // O_NOFOLLOW refuses a link at the last component; O_NONBLOCK keeps a FIFO from waiting.
    const int file = ::open(ToUtf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        const int code = errno;
        if (code == ENOENT) {
            return OwnFileRead::Missing;
        }
        if (code == ELOOP) {
            return OwnFileRead::Link;
        }
        SetError(error, code);
        return OwnFileRead::Failed;
    }
    const Closer closer{file};
    struct stat opened {};
    if (::fstat(file, &opened) != 0) {
        SetError(error, errno);
        return OwnFileRead::Failed;
    }
    if (!S_ISREG(opened.st_mode)) {
        return OwnFileRead::NotFile;
    }
    if (opened.st_uid != ::geteuid() || (opened.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return OwnFileRead::NotOwned;
    }
    if (!start.empty()) {
        char head[64];
        const std::size_t wanted = std::min({start.size(), sizeof head, static_cast<std::size_t>(opened.st_size)});
        ssize_t got = 0;
        do {
            got = ::pread(file, head, wanted, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            SetError(error, errno);
            return OwnFileRead::Failed;
        }
        if (start.compare(0, static_cast<std::size_t>(got), head, static_cast<std::size_t>(got)) != 0) {
            return OwnFileRead::Unexpected;
        }
    }
    // One byte more than the size: a read that comes back short has met the end.
    std::string buffer(static_cast<std::size_t>(opened.st_size) + 1, '\0');
    std::size_t size = 0;
    if (!detail::ReadToEnd(file, buffer, size, [] { return true; })) {
        SetError(error, errno);
        return OwnFileRead::Failed;
    }
    buffer.resize(size);
    contents.swap(buffer);
    return OwnFileRead::Read;
}

FileReplace ReplaceFileContents(const std::wstring& path, const std::vector<std::string_view>& pieces,
                                std::wstring* error)
{
    // A name of this process and this call alone beside the file, so that two processes (or two
    // calls) writing at once never write into one new file.
    static std::atomic<unsigned> calls{0};
    const std::string target = ToUtf8(path);
    const std::string temporary = target + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(calls++);
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (file < 0) {
        const int code = errno;
        SetError(error, code);
        return code == ENOSPC || code == EDQUOT ? FileReplace::NoSpace : FileReplace::Failed;
    }
    int failure = 0;
    {
        const Closer closer{file};
        for (const std::string_view piece : pieces) {
            for (std::size_t written = 0; written < piece.size() && failure == 0;) {
                const ssize_t n = ::write(file, piece.data() + written, piece.size() - written);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    failure = n < 0 ? errno : ENOSPC;
                } else {
                    written += static_cast<std::size_t>(n);
                }
            }
        }
    }
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
        SetError(error, failure);
        return failure == ENOSPC || failure == EDQUOT ? FileReplace::NoSpace : FileReplace::Failed;
    }
    return FileReplace::Replaced;
}

bool RemoveFile(const std::wstring& path, std::wstring* error)
{
    if (::unlink(ToUtf8(path).c_str()) != 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

}  // namespace zant::os
