// A file's status as the OS layer reports it, from what fstat gives (POSIX backend).
#pragma once

#include "zant/os/OsLayer.h"

#include <sys/stat.h>

namespace zant::os::detail {

inline PathKind KindOf(const struct stat& status) noexcept
{
    return S_ISREG(status.st_mode) ? PathKind::File : S_ISDIR(status.st_mode) ? PathKind::Directory : PathKind::Other;
}

inline std::int64_t Nanoseconds(const struct timespec& time) noexcept
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
}

inline FileStatus StatusOf(const struct stat& status) noexcept
{
    FileStatus result;
    result.kind = KindOf(status);
    result.size = static_cast<std::uint64_t>(status.st_size);
    result.modified = Nanoseconds(status.st_mtim);
    result.changed = Nanoseconds(status.st_ctim);
    result.device = static_cast<std::uint64_t>(status.st_dev);
    result.fileId = static_cast<std::uint64_t>(status.st_ino);
    return result;
}

}  // namespace zant::os::detail
