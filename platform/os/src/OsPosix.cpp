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

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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
    // The header and, as the linker places it, the program header table right behind it come
    // in one read; a table that lies further on costs one more. (The loader itself reads the
    // first 832 bytes for the same reason.)
    unsigned char head[1024];
    bool whole = true;
    ssize_t got = 0;
    Elf64_Ehdr header{};
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
        (got = ::pread(file, head, sizeof head, 0)) >= static_cast<ssize_t>(sizeof header)) {
        std::memcpy(&header, head, sizeof header);
    }
    if (got >= static_cast<ssize_t>(sizeof header) && header.e_ident[EI_MAG0] == ELFMAG0 &&
        header.e_ident[EI_MAG1] == ELFMAG1 && header.e_ident[EI_MAG2] == ELFMAG2 && header.e_ident[EI_MAG3] == ELFMAG3 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr)) {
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
    ::close(file);
    return whole;
}

// glibc's setenv keeps every distinct "name=value" text it was ever given, since a reader may
// still hold an old one; a process that sets the search path to a new value for every module it
// loads grows by that much each time. The layer owns the storage of the variables it sets
// instead: one buffer per variable, handed to putenv, rewritten in place while the new text
// fits and replaced (the old one freed) when it does not. Rewriting in place also spares the
// heap an allocation and a free per write, which would otherwise land between the dynamic
// loader's own allocations while modules are loaded. (POSIX lets a later setenv or putenv
// invalidate what an earlier getenv returned.)
//
// A load reads the search path four times and writes it four times, a value of some hundreds of
// characters: the layer also keeps the wide text of the value it last wrote, which a read hands
// back without converting while the environment still points at the layer's own buffer (a
// setenv or putenv by other code replaces that pointer, and the value is then read afresh).
struct OwnedText {
    std::unique_ptr<char[]> text;  // "name=value", zero-terminated
    std::size_t capacity = 0;
    std::wstring wide;             // the value in `text` as wide text, when `wideValid`
    bool wideValid = false;
};
using OwnedTexts = std::map<std::string, OwnedText>;

OwnedTexts& OwnedVariables()
{
    // Never destroyed: the environment still points into these texts while the process exits.
    static OwnedTexts* const texts = new OwnedTexts();
    return *texts;
}

// The text up to its first zero character, as the C functions would see it.
std::string CText(const std::wstring& text)
{
    std::string narrow = ToUtf8(text);
    narrow.resize(std::strlen(narrow.c_str()));
    return narrow;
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

namespace {

// True when every unit of `text` is ASCII and not zero: its UTF-8 text is the same units, and
// converting that back gives `text` again.
bool PlainAscii(const std::wstring& text) noexcept
{
    // One pass without an early exit, which the compiler turns into vector instructions.
    std::uint32_t bits = 0;
    for (const wchar_t unit : text) {
        bits |= static_cast<std::uint32_t>(unit);
    }
    return bits < 0x80 && text.find(L'\0') == std::wstring::npos;
}

// ASCII units to bytes; the buffers never overlap, which lets the compiler copy many at once.
void NarrowAscii(char* __restrict out, const wchar_t* __restrict in, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<char>(in[i]);
    }
}

}  // namespace

std::wstring ReadEnvironmentVariable(const std::wstring& name)
{
    const std::string narrowName = ToUtf8(name);
    const char* value = std::getenv(narrowName.c_str());
    if (value == nullptr) {
        return std::wstring();
    }
    OwnedTexts& owned = OwnedVariables();
    const auto found = owned.find(narrowName);
    if (found != owned.end() && found->second.wideValid &&
        value == found->second.text.get() + narrowName.size() + 1) {
        return found->second.wide;
    }
    return FromUtf8(value);
}

bool WriteEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    const std::string narrowName = CText(name);
    if (narrowName.empty() || narrowName.find('=') != std::string::npos) {
        errno = EINVAL;  // what setenv refuses
        return false;
    }
    // A plain ASCII value (a search path almost always is) is its own UTF-8 text, copied unit
    // by unit into the buffer; any other is converted first.
    const bool ascii = PlainAscii(value);
    std::string narrowValue;
    if (!ascii) {
        narrowValue = CText(value);
    }
    const std::size_t valueSize = ascii ? value.size() : narrowValue.size();
    const std::size_t valueOffset = narrowName.size() + 1;
    const std::size_t size = valueOffset + valueSize + 1;
    const auto fill = [&](char* target) {
        if (ascii) {
            NarrowAscii(target, value.data(), valueSize);
            target[valueSize] = '\0';
        } else {
            std::memcpy(target, narrowValue.c_str(), valueSize + 1);
        }
    };

    // The slot first: nothing that can throw comes after the environment points at a text.
    OwnedText& owned = OwnedVariables()[narrowName];
    // Forgotten first, so that a failure below never leaves a wide text that is not the value.
    owned.wideValid = false;
    if (ascii) {
        owned.wide.reserve(value.size());  // may throw: before the environment changes
    }
    if (size <= owned.capacity) {
        char* const text = owned.text.get();
        fill(text + valueOffset);
        // Other code may have set the variable meanwhile: then the buffer is handed over again.
        if (std::getenv(narrowName.c_str()) != text + valueOffset && ::putenv(text) != 0) {
            return false;
        }
    } else {
        // Room to grow, so that the longer values of nested loads fit the same buffer.
        const std::size_t capacity = size + size / 2;
        std::unique_ptr<char[]> text(new char[capacity]);
        std::memcpy(text.get(), narrowName.data(), narrowName.size());
        text[narrowName.size()] = '=';
        fill(text.get() + valueOffset);
        if (::putenv(text.get()) != 0) {
            return false;
        }
        owned.text = std::move(text);  // frees the text putenv has just replaced, if it was ours
        owned.capacity = capacity;
    }
    if (ascii) {
        owned.wide.assign(value);  // fits the room reserved above: cannot throw
        owned.wideValid = true;
    }
    return true;
}

bool RemoveEnvironmentVariable(const std::wstring& name)
{
    const std::string narrowName = CText(name);
    if (::unsetenv(narrowName.c_str()) != 0) {
        return false;
    }
    OwnedVariables().erase(narrowName);  // no longer in the environment
    return true;
}

PathKind QueryPathKind(const std::wstring& path)
{
    struct stat status;
    if (::stat(ToUtf8(path).c_str(), &status) != 0) {
        return PathKind::None;
    }
    return S_ISREG(status.st_mode) ? PathKind::File : S_ISDIR(status.st_mode) ? PathKind::Directory : PathKind::Other;
}

namespace {

struct Listing {
    DIR* directory;
    std::string prefix;  // the directory's native path with the separator std::filesystem would add
    bool failed = false; // the listing ended on an error, not at its end
    std::string full;    // the last entry's native path, its storage kept from entry to entry
};

}  // namespace

DirectoryHandle OpenDirectory(const std::wstring& directory)
{
    std::string native = ToUtf8(directory);
    DIR* const opened = ::opendir(native.c_str());
    if (opened == nullptr) {
        return nullptr;
    }
    if (!native.empty() && native.back() != '/') {
        native += '/';
    }
    try {
        return new Listing{opened, std::move(native), false, std::string()};
    } catch (...) {
        ::closedir(opened);
        throw;
    }
}

bool ReadDirectory(DirectoryHandle listing, std::wstring& name, std::wstring& fullName, PathKind& kind)
{
    if (listing == nullptr) {
        return false;
    }
    Listing& state = *static_cast<Listing*>(listing);
    for (;;) {
        errno = 0;
        const dirent* const entry = ::readdir(state.directory);
        if (entry == nullptr) {
            state.failed = errno != 0;  // an error ends the listing too, but is told apart
            return false;
        }
        const char* const entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) {
            continue;
        }
        std::string& full = state.full;
        full.assign(state.prefix).append(entryName);
        // The type the listing gives saves a status query per entry; a link, or a file system
        // that gives no types, is asked about with one, following the link.
        PathKind found = PathKind::Other;
        switch (entry->d_type) {
        case DT_REG: found = PathKind::File; break;
        case DT_DIR: found = PathKind::Directory; break;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat status;
            if (::stat(full.c_str(), &status) == 0) {
                found = S_ISREG(status.st_mode) ? PathKind::File
                        : S_ISDIR(status.st_mode) ? PathKind::Directory
                                                  : PathKind::Other;
            }
            break;
        }
        default: break;
        }
        // Converted into the outputs' own storage, which a caller that keeps them reuses.
        AssignFromUtf8(name, entryName, std::strlen(entryName));
        AssignFromUtf8(fullName, full.data(), full.size());
        kind = found;
        return true;
    }
}

bool DirectoryFailed(DirectoryHandle listing) noexcept
{
    return listing != nullptr && static_cast<const Listing*>(listing)->failed;
}

void CloseDirectory(DirectoryHandle listing) noexcept
{
    if (listing != nullptr) {
        Listing* const state = static_cast<Listing*>(listing);
        ::closedir(state->directory);
        delete state;
    }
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

ModuleHandle OpenModuleAlone(const char* nativePath) noexcept
{
    return nativePath == nullptr || *nativePath == '\0' ? nullptr : ::dlopen(nativePath, RTLD_NOW | RTLD_LOCAL);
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
