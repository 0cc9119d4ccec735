// POSIX backend of the OS layer (Linux).
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

wchar_t PathSeparator() noexcept
{
    return L'/';
}

const wchar_t* PathVariableName() noexcept
{
    return L"PATH";
}

wchar_t PathListSeparator() noexcept
{
    return L':';
}

std::wstring ReadEnvironmentVariable(const std::wstring& name)
{
    const char* value = std::getenv(ToUtf8(name).c_str());
    return value == nullptr ? std::wstring() : FromUtf8(value);
}

bool WriteEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    return ::setenv(ToUtf8(name).c_str(), ToUtf8(value).c_str(), 1) == 0;
}

bool RemoveEnvironmentVariable(const std::wstring& name)
{
    return ::unsetenv(ToUtf8(name).c_str()) == 0;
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
        for (;;) {
            // At most 1 GiB at a time, the most one read is sure to give.
            const std::size_t wanted = std::min<std::size_t>(buffer.size() - size, std::size_t{1} << 30);
            const ssize_t got = ::read(file, &buffer[size], wanted);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ok = false;
                break;
            }
            size += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < wanted) {
                break;  // the end
            }
            if (size == buffer.size()) {
                buffer.resize(buffer.size() * 2);  // the file grew while being read
            }
        }
        buffer.resize(size);
    }
    if (ok) {
        contents.swap(buffer);
    }
    return ok;
}

ModuleHandle OpenModule(const std::wstring& path, std::wstring* error)
{
    // dlopen takes an empty name for the main program and hands out its handle: no module.
    if (path.empty()) {
        if (error != nullptr) {
            *error = L"empty module path";
        }
        return nullptr;
    }
    // RTLD_NOW: a module with an unresolved symbol fails here, not at its first call.
    ModuleHandle module = ::dlopen(ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr) {
        const char* reason = ::dlerror();
        *error = reason == nullptr ? std::wstring(L"unknown error") : FromUtf8(reason);
    }
    return module;
}

void* FindSymbol(ModuleHandle module, const char* name) noexcept
{
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    return ::dlsym(module, name);
}

bool CloseModule(ModuleHandle module) noexcept
{
    return module != nullptr && ::dlclose(module) == 0;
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
