// Reading an ELF shared object's dynamic section and dynamic symbols, through libelf.
#include "ElfReader.h"

#include "FileBytes.h"

#include "zant/os/OsLayer.h"

#include <elf.h>
#include <gelf.h>
#include <libelf.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

namespace zant::tool::detail {

namespace {

// What this process's loader accepts: its own class, byte order and machine.
#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
constexpr const char* kMachineName = "x86-64";
constexpr const char* kLib = "lib/x86_64-linux-gnu";
constexpr const char* kPlatform = "x86_64";
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
constexpr const char* kMachineName = "AArch64";
constexpr const char* kLib = "lib/aarch64-linux-gnu";
constexpr const char* kPlatform = "aarch64";
#elif defined(__i386__)
constexpr int kMachine = EM_386;
constexpr const char* kMachineName = "i386";
constexpr const char* kLib = "lib/i386-linux-gnu";
constexpr const char* kPlatform = "i686";
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
constexpr const char* kMachineName = "ARM";
constexpr const char* kLib = "lib/arm-linux-gnueabihf";
constexpr const char* kPlatform = "v7l";
#else
#error "the module inspector does not know this machine's ELF code"
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

const char* ClassName(unsigned char elfClass)
{
    return elfClass == ELFCLASS64 ? "64-bit" : elfClass == ELFCLASS32 ? "32-bit" : "unknown-class";
}

// The header fields checked before libelf sees the file; the first problem in plain words, or
// empty when the file is an ELF shared object this loader would take.
std::string CheckIdentity(const unsigned char* bytes, std::size_t size)
{
    if (size < EI_NIDENT || std::memcmp(bytes, ELFMAG, SELFMAG) != 0) {
        return "not an ELF file";
    }
    if (bytes[EI_CLASS] != kClass) {
        return std::string("an ELF file of another class (") + ClassName(bytes[EI_CLASS]) + ", expected " +
               ClassName(kClass) + ")";
    }
    if (bytes[EI_DATA] != kData) {
        return "an ELF file of the other byte order";
    }
    const std::size_t headerSize = kClass == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    if (size < headerSize) {
        return "a truncated or damaged ELF file (its header is incomplete)";
    }
    // e_type and e_machine sit at the same offsets in both classes, in the file's own byte order,
    // which is this machine's.
    std::uint16_t type = 0;
    std::uint16_t machine = 0;
    std::memcpy(&type, bytes + offsetof(Elf64_Ehdr, e_type), sizeof type);
    std::memcpy(&machine, bytes + offsetof(Elf64_Ehdr, e_machine), sizeof machine);
    if (machine != kMachine) {
        return "an ELF file for another machine (machine code " + std::to_string(machine) + ", expected " +
               kMachineName + ")";
    }
    switch (type) {
    case ET_DYN:
        return std::string();
    case ET_EXEC:
        return "an executable, not a shared library";
    case ET_REL:
        return "a relocatable object file, not a shared library";
    case ET_CORE:
        return "a core dump, not a shared library";
    default:
        return "an ELF file of unknown type " + std::to_string(type) + ", not a shared library";
    }
}

struct ElfCloser {
    void operator()(Elf* elf) const { elf_end(elf); }
};

std::string LibelfError()
{
    const char* text = elf_errmsg(-1);
    return text == nullptr ? std::string("unknown reason") : std::string(text);
}

std::string Damaged(const std::string& what)
{
    return "a truncated or damaged ELF file (" + what + ")";
}

bool IsExportedFunction(const GElf_Sym& symbol)
{
    const unsigned bind = GELF_ST_BIND(symbol.st_info);
    const unsigned type = GELF_ST_TYPE(symbol.st_info);
    const unsigned visibility = GELF_ST_VISIBILITY(symbol.st_other);
    // Protected symbols are exported as well; only their references from inside stay bound.
    return symbol.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE) &&
           (visibility == STV_DEFAULT || visibility == STV_PROTECTED) && (type == STT_FUNC || type == STT_GNU_IFUNC);
}

std::string DirectoryOf(const std::filesystem::path& file)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) {
        absolute = file;
    }
    // As the loader does: not normalised, so that ".." after a linked directory means what the
    // system makes of it.
    return absolute.parent_path().string();
}

}  // namespace

const char* LibDirectoryToken()
{
    return kLib;
}

const char* PlatformToken()
{
    return kPlatform;
}

std::string ExpandTokens(const std::string& text, const std::string& origin)
{
    static const std::array<std::pair<const char*, const char*>, 3> kTokens{{
        {"ORIGIN", nullptr}, {"LIB", kLib}, {"PLATFORM", kPlatform}}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '$') {
            out += text[i++];
            continue;
        }
        bool replaced = false;
        for (const auto& [token, value] : kTokens) {
            const std::size_t length = std::strlen(token);
            const std::string braced = std::string("{") + token + "}";
            std::size_t consumed = 0;
            if (text.compare(i + 1, braced.size(), braced) == 0) {
                consumed = 1 + braced.size();
            } else if (text.compare(i + 1, length, token) == 0) {
                // A bare token ends where a name character would continue it ($ORIGINAL is no token).
                const std::size_t end = i + 1 + length;
                const bool continues =
                    end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
                consumed = continues ? 0 : 1 + length;
            }
            if (consumed != 0) {
                out += value == nullptr ? origin : std::string(value);
                i += consumed;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

std::vector<std::wstring> ExpandSearchPath(const std::string& list, const std::wstring& origin, const char* separators)
{
    std::vector<std::wstring> directories;
    const std::string originText = zant::os::ToNativePath(origin).string();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find_first_of(separators, start);
        std::string element = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (element.empty()) {
            element = ".";
        }
        directories.push_back(zant::os::FromNativePath(ExpandTokens(element, originText)));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return directories;
}

bool LoaderPassesOver(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, sizeof(Elf64_Ehdr)> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    const auto size = static_cast<std::size_t>(in.gcount());
    if (size < EI_NIDENT || std::memcmp(header.data(), ELFMAG, SELFMAG) != 0) {
        return false;
    }
    if (header[EI_CLASS] != kClass) {
        return true;
    }
    std::uint16_t machine = 0;
    if (size < offsetof(Elf64_Ehdr, e_machine) + sizeof machine) {
        return false;
    }
    std::memcpy(&machine, header.data() + offsetof(Elf64_Ehdr, e_machine), sizeof machine);
    return header[EI_DATA] == kData && machine != kMachine;
}

ModuleFacts ReadElfModule(const std::wstring& path)
{
    ModuleFacts facts;
    const std::filesystem::path file = zant::os::ToNativePath(path);
    std::string bytes;
    if (!ReadFileBytes(file, &bytes, &facts.error)) {
        return facts;
    }
    facts.error = CheckIdentity(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (!facts.error.empty()) {
        return facts;
    }

    elf_version(EV_CURRENT);
    std::unique_ptr<Elf, ElfCloser> elf(elf_memory(bytes.data(), bytes.size()));
    GElf_Ehdr header;
    if (!elf || gelf_getehdr(elf.get(), &header) == nullptr) {
        facts.error = Damaged(LibelfError());
        return facts;
    }
    // libelf takes the section table on trust; a truncated copy ends before it.
    if (header.e_shoff == 0 || header.e_shnum == 0) {
        facts.error = Damaged("it has no section table");
        return facts;
    }
    if (header.e_shoff > bytes.size() ||
        static_cast<std::uint64_t>(header.e_shnum) * header.e_shentsize > bytes.size() - header.e_shoff) {
        facts.error = Damaged("its section table lies beyond the end of the file");
        return facts;
    }

    bool sawDynamic = false;
    bool pie = false;
    std::string rpath;
    std::string runpath;
    for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
         section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr sectionHeader;
        if (gelf_getshdr(section, &sectionHeader) == nullptr) {
            facts.error = Damaged(LibelfError());
            return facts;
        }
        if (sectionHeader.sh_type != SHT_DYNAMIC && sectionHeader.sh_type != SHT_DYNSYM) {
            continue;
        }
        if (sectionHeader.sh_offset > bytes.size() || sectionHeader.sh_size > bytes.size() - sectionHeader.sh_offset) {
            facts.error = Damaged("a section lies beyond the end of the file");
            return facts;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr || sectionHeader.sh_entsize == 0) {
            facts.error = Damaged(LibelfError());
            return facts;
        }
        const std::size_t count = sectionHeader.sh_size / sectionHeader.sh_entsize;
        if (sectionHeader.sh_type == SHT_DYNSYM) {
            for (std::size_t i = 0; i < count; ++i) {
                GElf_Sym symbol;
                if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr || !IsExportedFunction(symbol)) {
                    continue;
                }
                const char* name = elf_strptr(elf.get(), sectionHeader.sh_link, symbol.st_name);
                if (name == nullptr) {
                    continue;
                }
                facts.exportsInitialize = facts.exportsInitialize || std::strcmp(name, "InitializeAddin") == 0;
                facts.exportsUninitialize = facts.exportsUninitialize || std::strcmp(name, "UnInitializeAddin") == 0;
            }
            continue;
        }
        sawDynamic = true;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Dyn entry;
            if (gelf_getdyn(data, static_cast<int>(i), &entry) == nullptr || entry.d_tag == DT_NULL) {
                break;
            }
            const auto text = [&]() -> std::string {
                const char* value = elf_strptr(elf.get(), sectionHeader.sh_link, entry.d_un.d_val);
                return value == nullptr ? std::string() : std::string(value);
            };
            switch (entry.d_tag) {
            case DT_NEEDED:
                facts.needs.push_back(NeedEntry{text(), false});
                break;
            case DT_RPATH:
                rpath = text();
                break;
            case DT_RUNPATH:
                runpath = text();
                facts.hasRunpath = true;
                break;
            case DT_FLAGS_1:
                pie = pie || (entry.d_un.d_val & DF_1_PIE) != 0;
                facts.noDefaultLibraries = (entry.d_un.d_val & DF_1_NODEFLIB) != 0;
                break;
            default:
                break;
            }
        }
    }
    if (!sawDynamic) {
        facts.error = "a statically linked ELF file without a dynamic section, not a shared library";
        return facts;
    }
    if (pie) {
        facts.error = "an executable, not a shared library";
        return facts;
    }

    const std::wstring origin = zant::os::FromNativePath(DirectoryOf(file));
    // The loader ignores RPATH in an object that also has RUNPATH.
    if (!facts.hasRunpath && !rpath.empty()) {
        facts.rpath = ExpandSearchPath(rpath, origin, ":");
    }
    if (!runpath.empty()) {
        facts.runpath = ExpandSearchPath(runpath, origin, ":");
    }
    facts.origin = origin;
    facts.readable = true;
    return facts;
}

}  // namespace zant::tool::detail
