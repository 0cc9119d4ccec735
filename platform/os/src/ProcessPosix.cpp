// POSIX backend of the OS layer: the running executable (Linux's /proc).
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace zant::os {

std::wstring GetExecutablePath()
{
    // readlink does not say whether it truncated, so grow the buffer until the answer fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return std::wstring();
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return FromUtf8(std::string(buffer.data(), static_cast<std::size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zant::os
