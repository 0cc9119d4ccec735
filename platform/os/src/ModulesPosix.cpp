// POSIX backend of the OS layer: loading modules and finding their symbols (dlopen).
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zant::os {
namespace {

// The loader maps an ELF file's load segments without checking that the file holds them, and the
// first touch of a page past its end kills the process (SIGBUS): a module cut short by a failed
// copy must be refused before it is handed over. False only for such a file; anything that is not
// a 64-bit ELF file is left to the loader to refuse with its own reason. `file` is open on a
// regular file of the status given.
bool HoldsItsLoadSegments(int file, const struct stat& status)
{
    // The header and, as the linker places it, the program header table right behind it come
    // in one read; a table that lies further on costs one more. (The loader itself reads the
    // first 832 bytes for the same reason.)
    unsigned char head[1024];
    bool whole = true;
    const ssize_t got = ::pread(file, head, sizeof head, 0);
    Elf64_Ehdr header{};
    if (got < static_cast<ssize_t>(sizeof header)) {
        return true;
    }
    std::memcpy(&header, head, sizeof header);
    if (header.e_ident[EI_MAG0] == ELFMAG0 && header.e_ident[EI_MAG1] == ELFMAG1 && header.e_ident[EI_MAG2] == ELFMAG2 &&
        header.e_ident[EI_MAG3] == ELFMAG3 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_phentsize == sizeof(Elf64_Phdr)) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        whole = header.e_phoff <= size && header.e_phnum <= (size - header.e_phoff) / sizeof(Elf64_Phdr);
        const std::size_t tableSize = std::size_t{header.e_phnum} * sizeof(Elf64_Phdr);
        std::vector<unsigned char> farTable;
        const unsigned char* table = nullptr;
        if (whole && header.e_phoff + tableSize <= static_cast<std::uint64_t>(got)) {
            table = head + header.e_phoff;
        } else if (whole) {
            farTable.resize(tableSize);
            whole = tableSize == 0 || ::pread(file, farTable.data(), tableSize, static_cast<off_t>(header.e_phoff)) ==
                                          static_cast<ssize_t>(tableSize);
            table = farTable.data();
        }
        for (unsigned index = 0; whole && index < header.e_phnum; ++index) {
            Elf64_Phdr segment{};
            std::memcpy(&segment, table + index * sizeof(Elf64_Phdr), sizeof segment);
            whole = segment.p_type != PT_LOAD ||
                    (segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset);
        }
    }
    return whole;
}

PathKind KindOf(const struct stat& status)
{
    return S_ISREG(status.st_mode) ? PathKind::File : S_ISDIR(status.st_mode) ? PathKind::Directory : PathKind::Other;
}

ModuleFileCheck CheckNativeModuleFile(std::string nativePath)
{
    ModuleFileCheck check;
    check.nativePath = std::move(nativePath);
    const std::string& native = check.nativePath;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then tells it from a file.
    const int file = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat status {};
    if (file < 0) {
        // Not to be opened (no read permission, a socket): a file all the same if it is one, and
        // the loader says why it cannot have it.
        if (::stat(native.c_str(), &status) == 0) {
            check.kind = KindOf(status);
        }
        return check;
    }
    if (::fstat(file, &status) == 0) {
        check.kind = KindOf(status);
        check.cutShort = check.kind == PathKind::File && !HoldsItsLoadSegments(file, status);
    }
    ::close(file);
    return check;
}

ModuleHandle OpenNativeModule(const std::wstring& path, const ModuleFileCheck& check, std::wstring* error)
{
    if (check.cutShort) {
        if (error != nullptr) {
            *error = path + L": file too short for its load segments";
        }
        return nullptr;
    }
    // RTLD_NOW: a module with an unresolved symbol fails here, not at its first call.
    ModuleHandle module = ::dlopen(check.nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr) {
        const char* reason = ::dlerror();
        *error = reason == nullptr ? std::wstring(L"unknown error") : FromUtf8(reason);
    }
    return module;
}

// dlopen takes an empty name for the main program and hands out its handle: no module.
bool RefusedAsEmpty(const std::wstring& path, std::wstring* error)
{
    if (path.empty() && error != nullptr) {
        *error = L"empty module path";
    }
    return path.empty();
}

}  // namespace

ModuleFileCheck CheckModuleFile(const std::wstring& path)
{
    return CheckNativeModuleFile(ToUtf8(path));
}

ModuleHandle OpenCheckedModule(const std::wstring& path, const ModuleFileCheck& check, std::wstring* error)
{
    if (RefusedAsEmpty(path, error)) {
        return nullptr;
    }
    if (check.nativePath.empty()) {
        ModuleFileCheck converted = check;  // made by hand, not by CheckModuleFile
        converted.nativePath = ToUtf8(path);
        return OpenNativeModule(path, converted, error);
    }
    return OpenNativeModule(path, check, error);
}

ModuleHandle OpenModule(const std::wstring& path, std::wstring* error)
{
    if (RefusedAsEmpty(path, error)) {
        return nullptr;
    }
    return OpenNativeModule(path, CheckNativeModuleFile(ToUtf8(path)), error);
}

void* FindSymbol(ModuleHandle module, const char* name) noexcept
{
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    return ::dlsym(module, name);
}

std::vector<std::wstring> LoadSearchDirectories(const std::wstring& path, const std::wstring& moduleDirectory)
{
    // The dynamic loader reads no PATH: what a module needs is found through its RUNPATH and the
    // loader's own configuration.
    (void)path, (void)moduleDirectory;
    return {};
}

bool CloseModule(ModuleHandle module) noexcept
{
    return module != nullptr && ::dlclose(module) == 0;
}

}  // namespace zant::os
