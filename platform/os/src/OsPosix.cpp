// POSIX backend of the OS layer (Linux).
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zant::os {
namespace {

// The loader maps an ELF file's load segments without checking that the file holds them, and the
// first touch of a page past its end kills the process (SIGBUS): a module cut short by a failed
// copy must be refused before it is handed over. False only for such a file; anything that is not
// a 64-bit ELF file is left to the loader to refuse with its own reason.
bool HoldsItsLoadSegments(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        return true;
    }
    struct stat status {};
    Elf64_Ehdr header{};
    bool whole = true;
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
        ::pread(file, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        header.e_ident[EI_MAG0] == ELFMAG0 && header.e_ident[EI_MAG1] == ELFMAG1 && header.e_ident[EI_MAG2] == ELFMAG2 &&
        header.e_ident[EI_MAG3] == ELFMAG3 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_phentsize == sizeof(Elf64_Phdr)) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        whole = header.e_phoff <= size && header.e_phnum <= (size - header.e_phoff) / sizeof(Elf64_Phdr);
        for (unsigned index = 0; whole && index < header.e_phnum; ++index) {
            Elf64_Phdr segment{};
            whole = ::pread(file, &segment, sizeof segment,
                            static_cast<off_t>(header.e_phoff + index * sizeof(Elf64_Phdr))) ==
                        static_cast<ssize_t>(sizeof segment) &&
                    (segment.p_type != PT_LOAD ||
                     (segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset));
        }
    }
    ::close(file);
    return whole;
}

}  // namespace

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

ModuleHandle OpenModule(const std::wstring& path, std::wstring* error)
{
    // dlopen takes an empty name for the main program and hands out its handle: no module.
    if (path.empty()) {
        if (error != nullptr) {
            *error = L"empty module path";
        }
        return nullptr;
    }
    const std::string nativePath = ToUtf8(path);
    if (!HoldsItsLoadSegments(nativePath)) {
        if (error != nullptr) {
            *error = path + L": file too short for its load segments";
        }
        return nullptr;
    }
    // RTLD_NOW: a module with an unresolved symbol fails here, not at its first call.
    ModuleHandle module = ::dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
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

std::string FileIdentity(const std::wstring& path)
{
    struct stat status {};
    if (::stat(ToUtf8(path).c_str(), &status) != 0) {
        return std::string();
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::size_t CountOpenHandles() noexcept
{
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(directory);
    return count - 1;  // not the descriptor that reads the list
}

std::size_t CountLoadedModules() noexcept
{
    std::size_t count = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info*, std::size_t, void* data) {
            ++*static_cast<std::size_t*>(data);
            return 0;
        },
        &count);
    return count;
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
