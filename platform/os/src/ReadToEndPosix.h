// Reading an open file to its end in as few reads as the buffer allows (POSIX backend).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

namespace zant::os::detail {

/// Reads `file` into `buffer` from its start until a read comes back short of what was asked (the
/// end), doubling the buffer when it fills; `size` receives the bytes read. `mayReadOn` is asked
/// each time a read fills what was asked for, before reading on. False on a read error or when
/// `mayReadOn` says no. `buffer` must not be empty.
template <class MayReadOn>
bool ReadToEnd(int file, std::string& buffer, std::size_t& size, MayReadOn mayReadOn)
{
    size = 0;
    for (;;) {
        // At most 1 GiB at a time, the most one read is sure to give.
        const std::size_t wanted = std::min<std::size_t>(buffer.size() - size, std::size_t{1} << 30);
        const ssize_t got = ::read(file, &buffer[size], wanted);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        size += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < wanted) {
            return true;
        }
        if (!mayReadOn()) {
            return false;
        }
        if (size == buffer.size()) {
            buffer.resize(buffer.size() * 2);  // the file is longer than thought, or grew
        }
    }
}

}  // namespace zant::os::detail
