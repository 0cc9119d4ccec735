// POSIX backend of the OS layer: paths, file status, file identities and whole-file reads.
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#include "ReadToEndPosix.h"
#include "StatusPosix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace zant::os {

wchar_t PathSeparator() noexcept
{
    return L'/';
}

PathKind QueryPathKind(const std::wstring& path)
{
    struct stat status;
    if (::stat(ToUtf8(path).c_str(), &status) != 0) {
        return PathKind::None;
    }
    return S_ISREG(status.st_mode) ? PathKind::File : S_ISDIR(status.st_mode) ? PathKind::Directory : PathKind::Other;
}

bool ReadRegularFile(const std::wstring& path, std::string& contents)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then turns it away unread.
    const int file = ::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        return false;
    }
    struct Closer {
        int file;
        ~Closer() { ::close(file); }
    } closer{file};
    struct stat status;
    bool ok = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    std::string buffer;
    if (ok) {
        // One byte more than the size: a read that comes back short has met the end, so a file
        // that does not change is read with one call.
        buffer.resize(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t size = 0;
        ok = detail::ReadToEnd(file, buffer, size, [] { return true; });
        buffer.resize(size);
    }
    if (ok) {
        contents.swap(buffer);
    }
    return ok;
}

bool QueryFileStatus(const std::wstring& path, FileStatus& status)
{
    struct stat found;
    if (::stat(ToUtf8(path).c_str(), &found) != 0) {
        return false;
    }
    status = detail::StatusOf(found);
    return true;
}

std::string FileIdentity(const std::wstring& path)
{
    struct stat status {};
    if (::stat(ToUtf8(path).c_str(), &status) != 0) {
        return std::string();
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::filesystem::path ToNativePath(const std::wstring& path)
{
    return std::filesystem::path(ToUtf8(path));
}

std::wstring FromNativePath(const std::filesystem::path& path)
{
    return FromUtf8(path.native());
}

}  // namespace zant::os
