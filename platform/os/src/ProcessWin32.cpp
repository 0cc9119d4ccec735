// Win32 backend of the OS layer: the running executable.
#include "zant/os/OsLayer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

namespace zant::os {

std::wstring GetExecutablePath()
{
    // GetModuleFileNameW truncates silently at the buffer's size: grow until the path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::wstring();
        }
        if (length < buffer.size()) {
            return std::wstring(buffer.data(), length);
        }
        if (buffer.size() >= 32768) {
            return std::wstring();  // longer than any Windows path can be
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zant::os
