// The loading floor with the system calls a batch load requires: the bare loader plus the two
// existence checks and the check against module files cut short inside their load segments.
#include "Floors.h"

#include "BareLoader.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace zant::bench {
namespace {

bool IsFile(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether every load segment lies inside the file: one open, fstat, pread of the ELF header with
// the program headers behind it (where the linker puts them), close.
bool HoldsItsLoadSegments(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        return false;
    }
    unsigned char head[1024];
    struct stat status;
    bool whole = false;
    Elf64_Ehdr header;
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
        ::pread(file, head, sizeof head, 0) >= static_cast<ssize_t>(sizeof header)) {
        std::memcpy(&header, head, sizeof header);
        const auto size = static_cast<std::uint64_t>(status.st_size);
        whole = std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_phentsize == sizeof(Elf64_Phdr) &&
                header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr) <= sizeof head;
        for (unsigned index = 0; whole && index < header.e_phnum; ++index) {
            Elf64_Phdr segment;
            std::memcpy(&segment, head + header.e_phoff + index * sizeof segment, sizeof segment);
            whole =
                segment.p_type != PT_LOAD || (segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset);
        }
    }
    ::close(file);
    return whole;
}

using EntryPoint = void (*)();

}  // namespace

bool FloorLoadChecked(std::vector<FloorModule>& modules)
{
    bool ok = true;
    for (const FloorModule& module : modules) {
        ok = IsFile(module.path) && ok;  // the batch's check of every candidate, before any load
    }
    for (FloorModule& module : modules) {
        if (!IsFile(module.path) || !HoldsItsLoadSegments(module.path)) {
            ok = false;
            continue;
        }
        module.handle = OpenModuleAlone(module.path.c_str());
        const auto initialize = reinterpret_cast<EntryPoint>(FindSymbolAlone(module.handle, "InitializeAddin"));
        if (initialize == nullptr) {
            ok = false;
            continue;
        }
        initialize();
    }
    return ok;
}

}  // namespace zant::bench
