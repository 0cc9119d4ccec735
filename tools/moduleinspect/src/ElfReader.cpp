// Reading an ELF shared object as the dynamic loader sees it: its program headers, its dynamic
// section and the dynamic symbols with their versions, each part read once and bounded.
#include "ElfReader.h"

#include "ModuleBytes.h"

#include "zant/os/OsLayer.h"

#include <elf.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace zant::tool::detail {

namespace {

// What this process's loader accepts: its own class, byte order and machine. The machine with
// the names that $LIB and $PLATFORM stand for in its search paths.
struct Machine {
    int code;
    const char* name;
    const char* lib;
    const char* platform;
};
#if defined(__x86_64__)
constexpr Machine kMachine{EM_X86_64, "x86-64", "lib/x86_64-linux-gnu", "x86_64"};
#elif defined(__aarch64__)
constexpr Machine kMachine{EM_AARCH64, "AArch64", "lib/aarch64-linux-gnu", "aarch64"};
#elif defined(__i386__)
constexpr Machine kMachine{EM_386, "i386", "lib/i386-linux-gnu", "i686"};
#elif defined(__arm__)
constexpr Machine kMachine{EM_ARM, "ARM", "lib/arm-linux-gnueabihf", "v7l"};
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
std::string CheckIdentity(const unsigned char* bytes, std::size_t size, bool executableAllowed)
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
    if (machine != kMachine.code) {
        return "an ELF file for another machine (machine code " + std::to_string(machine) + ", expected " +
               kMachine.name + ")";
    }
    switch (type) {
    case ET_DYN:
        return std::string();
    case ET_EXEC:
        return executableAllowed ? std::string() : "an executable, not a shared library";
    case ET_REL:
        return "a relocatable object file, not a shared library";
    case ET_CORE:
        return "a core dump, not a shared library";
    default:
        return "an ELF file of unknown type " + std::to_string(type) + ", not a shared library";
    }
}

// This process's own class: the only one its loader takes, so the native structures suffice.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define ZANT_NATIVE_ELF(type) Elf64_##type
#else
#define ZANT_NATIVE_ELF(type) Elf32_##type
#endif
using Ehdr = ZANT_NATIVE_ELF(Ehdr);
using Phdr = ZANT_NATIVE_ELF(Phdr);
using Dyn = ZANT_NATIVE_ELF(Dyn);
using Sym = ZANT_NATIVE_ELF(Sym);
using Verdef = ZANT_NATIVE_ELF(Verdef);
using Verdaux = ZANT_NATIVE_ELF(Verdaux);
using Verneed = ZANT_NATIVE_ELF(Verneed);
using Vernaux = ZANT_NATIVE_ELF(Vernaux);
using Addr = ZANT_NATIVE_ELF(Addr);
#undef ZANT_NATIVE_ELF

// Limits far above any real library, so that a damaged count cannot make the reader run for
// ever or take the machine's memory: every count is also bounded by the bytes really there.
constexpr std::size_t kMaxProgramHeaders = 4096;
constexpr std::size_t kMaxDynamicEntries = 1u << 16;
constexpr std::uint64_t kMaxStringTableBytes = 64u << 20;
constexpr std::size_t kMaxSymbols = 1u << 20;
constexpr std::size_t kMaxVersionEntries = 1u << 12;

unsigned Bind(const Sym& symbol)
{
    return symbol.st_info >> 4;
}

unsigned Type(const Sym& symbol)
{
    return symbol.st_info & 0xF;
}

unsigned Visibility(const Sym& symbol)
{
    return symbol.st_other & 0x3;
}

bool IsExportedFunction(const Sym& symbol)
{
    const unsigned type = Type(symbol);
    return type == STT_FUNC || type == STT_GNU_IFUNC;
}

// Whether the loader binds references to this symbol: a global definition of a kind it looks up.
// Protected symbols are exported as well; only their references from inside stay bound.
bool IsDefinition(const Sym& symbol)
{
    const unsigned bind = Bind(symbol);
    const unsigned type = Type(symbol);
    const unsigned visibility = Visibility(symbol);
    const bool kind = type == STT_NOTYPE || type == STT_OBJECT || type == STT_FUNC || type == STT_COMMON ||
                      type == STT_TLS || type == STT_GNU_IFUNC;
    return symbol.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE) &&
           (visibility == STV_DEFAULT || visibility == STV_PROTECTED) && kind &&
           !(symbol.st_value == 0 && symbol.st_shndx != SHN_ABS && type != STT_TLS);
}

std::string Damaged(const std::string& what)
{
    return "a truncated or damaged ELF file (" + what + ")";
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
    return kMachine.lib;
}

const char* PlatformToken()
{
    return kMachine.platform;
}

std::string ExpandTokens(const std::string& text, const std::string& origin)
{
    static const std::array<std::pair<const char*, const char*>, 3> kTokens{{
        {"ORIGIN", nullptr}, {"LIB", kMachine.lib}, {"PLATFORM", kMachine.platform}}};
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
    return header[EI_DATA] == kData && machine != kMachine.code;
}

namespace {

// The loadable segments: where the loader maps each address from.
class Segments {
public:
    void Add(const Phdr& header) { m_loads.push_back(header); }
    /// The file offset holding `size` bytes at address `address`; false when no segment's file
    /// bytes hold them all.
    bool Offset(std::uint64_t address, std::uint64_t size, std::uint64_t* offset) const
    {
        for (const Phdr& load : m_loads) {
            if (address >= load.p_vaddr && address - load.p_vaddr <= load.p_filesz &&
                size <= load.p_filesz - (address - load.p_vaddr)) {
                *offset = load.p_offset + (address - load.p_vaddr);
                return true;
            }
        }
        return false;
    }

private:
    std::vector<Phdr> m_loads;
};

// The dynamic string table, read once; every name the facts keep is a view into it.
class StringTable {
public:
    explicit StringTable(std::shared_ptr<std::string> bytes) : m_bytes(std::move(bytes))
    {
        // Names may share their tails, so their lengths can add up to more than the table; a
        // table whose names add up to far more has been made to: reading stops there.
        m_budget = 16 * static_cast<std::uint64_t>(m_bytes->size()) + (1u << 20);
    }
    /// The name at `offset`; false when it does not end within the table or the budget is spent.
    bool Name(std::uint64_t offset, std::string_view* name)
    {
        if (offset >= m_bytes->size()) {
            return false;
        }
        const char* start = m_bytes->data() + offset;
        const void* end = std::memchr(start, '\0', m_bytes->size() - offset);
        if (end == nullptr) {
            return false;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - start);
        if (length > m_budget) {
            m_spent = true;
            return false;
        }
        m_budget -= length;
        *name = std::string_view(start, length);
        return true;
    }
    bool Spent() const { return m_spent; }

private:
    std::shared_ptr<std::string> m_bytes;
    std::uint64_t m_budget = 0;
    bool m_spent = false;
};

struct DynamicInfo {
    std::vector<std::uint64_t> needed;
    std::uint64_t soname = 0;
    bool hasSoname = false;
    std::uint64_t rpath = 0;
    bool hasRpath = false;
    std::uint64_t runpath = 0;
    std::uint64_t flags1 = 0;
    std::uint64_t strtab = 0;
    std::uint64_t strsz = 0;
    std::uint64_t symtab = 0;
    std::uint64_t hash = 0;
    std::uint64_t gnuHash = 0;
    std::uint64_t versym = 0;
    std::uint64_t verdef = 0;
    std::uint64_t verdefCount = 0;
    std::uint64_t verneed = 0;
    std::uint64_t verneedCount = 0;
};

DynamicInfo ReadDynamic(const std::vector<Dyn>& entries, ModuleFacts* facts)
{
    DynamicInfo info;
    for (const Dyn& entry : entries) {
        const std::uint64_t value = entry.d_un.d_val;
        switch (entry.d_tag) {
        case DT_NEEDED: info.needed.push_back(value); break;
        case DT_SONAME: info.soname = value; info.hasSoname = true; break;
        case DT_RPATH: info.rpath = value; info.hasRpath = true; break;
        case DT_RUNPATH: info.runpath = value; facts->hasRunpath = true; break;
        case DT_FLAGS_1: info.flags1 = value; break;
        case DT_STRTAB: info.strtab = value; break;
        case DT_STRSZ: info.strsz = value; break;
        case DT_SYMTAB: info.symtab = value; break;
        case DT_HASH: info.hash = value; break;
        case DT_GNU_HASH: info.gnuHash = value; break;
        case DT_VERSYM: info.versym = value; break;
        case DT_VERDEF: info.verdef = value; break;
        case DT_VERDEFNUM: info.verdefCount = value; break;
        case DT_VERNEED: info.verneed = value; break;
        case DT_VERNEEDNUM: info.verneedCount = value; break;
        default: break;
        }
    }
    return info;
}

// GNU hash: the symbols end past the highest bucket's chain end. False when the table is damaged.
bool GnuHashSymbolCount(const ModuleBytes& bytes, const Segments& segments, std::uint64_t gnuHash, std::size_t* count)
{
    std::uint64_t at = 0;
    if (!segments.Offset(gnuHash, 16, &at)) {
        return false;
    }
    const std::uint32_t buckets = bytes.U32(at);
    const std::uint32_t symbolOffset = bytes.U32(at + 4);
    const std::uint64_t bloom = bytes.U32(at + 8);
    if (buckets > kMaxSymbols || bloom > kMaxSymbols || symbolOffset > kMaxSymbols) {
        return false;
    }
    const std::uint64_t bucketAddress = gnuHash + 16 + bloom * sizeof(Addr);
    std::uint64_t bucketAt = 0;
    if (!segments.Offset(bucketAddress, buckets * 4ull, &bucketAt) || !bytes.Has(bucketAt, buckets * 4ull)) {
        return false;
    }
    std::vector<std::uint32_t> table(buckets);
    if (!bytes.Read(bucketAt, table.size() * 4, table.data())) {
        return false;
    }
    std::uint32_t highest = 0;
    for (const std::uint32_t bucket : table) {
        highest = bucket > highest ? bucket : highest;
    }
    if (highest < symbolOffset) {
        *count = symbolOffset;
        return true;
    }
    const std::uint64_t chains = bucketAddress + buckets * 4ull;
    for (std::uint64_t index = highest; index < kMaxSymbols; ++index) {
        std::uint64_t chainAt = 0;
        if (!segments.Offset(chains + (index - symbolOffset) * 4, 4, &chainAt) || !bytes.Has(chainAt, 4)) {
            return false;
        }
        if ((bytes.U32(chainAt) & 1) != 0) {
            *count = static_cast<std::size_t>(index + 1);
            return true;
        }
    }
    return false;
}

// How many dynamic symbols there are: the hash table says (the symbol table itself has no size),
// the GNU one first. 0 when there is no hash table; false when it is damaged.
bool SymbolCount(const ModuleBytes& bytes, const Segments& segments, const DynamicInfo& info, std::size_t* count)
{
    if (info.gnuHash != 0) {
        return GnuHashSymbolCount(bytes, segments, info.gnuHash, count);
    }
    if (info.hash != 0) {
        std::uint64_t at = 0;
        if (!segments.Offset(info.hash, 8, &at) || !bytes.Has(at, 8)) {
            return false;
        }
        *count = bytes.U32(at + 4);
        return *count <= kMaxSymbols;
    }
    *count = 0;
    return true;
}

// The versions the object defines (verdef) and requires (verneed), by version index.
struct VersionTables {
    std::map<std::uint16_t, std::string_view> defined;
    std::map<std::uint16_t, VersionNeed> required;
};

// The versions the object defines, with the names of those that are not its base version.
bool ReadDefinedVersions(const ModuleBytes& bytes, const Segments& segments, const DynamicInfo& info,
                         StringTable& strings, VersionTables* tables, ModuleFacts* facts)
{
    std::uint64_t at = 0;
    if (info.verdefCount > kMaxVersionEntries || !segments.Offset(info.verdef, sizeof(Verdef), &at)) {
        return false;
    }
    for (std::uint64_t i = 0; i < info.verdefCount; ++i) {
        Verdef definition;
        Verdaux aux;
        std::string_view name;
        if (!bytes.Read(at, sizeof definition, &definition) || !bytes.Read(at + definition.vd_aux, sizeof aux, &aux) ||
            !strings.Name(aux.vda_name, &name)) {
            return false;
        }
        tables->defined.emplace(static_cast<std::uint16_t>(definition.vd_ndx), name);
        if ((definition.vd_flags & VER_FLG_BASE) == 0) {
            facts->versions.push_back(name);
        }
        if (definition.vd_next == 0) {
            break;
        }
        at += definition.vd_next;
    }
    facts->definesVersions = true;
    return true;
}

// The versions the object requires, each with the library it requires it of, at most
// kMaxVersionEntries over all libraries together.
bool ReadRequiredVersions(const ModuleBytes& bytes, const Segments& segments, const DynamicInfo& info,
                          StringTable& strings, VersionTables* tables, ModuleFacts* facts)
{
    std::uint64_t at = 0;
    if (info.verneedCount > kMaxVersionEntries || !segments.Offset(info.verneed, sizeof(Verneed), &at)) {
        return false;
    }
    std::size_t entries = 0;
    for (std::uint64_t i = 0; i < info.verneedCount; ++i) {
        Verneed need;
        std::string_view library;
        if (!bytes.Read(at, sizeof need, &need) || !strings.Name(need.vn_file, &library)) {
            return false;
        }
        std::uint64_t auxAt = at + need.vn_aux;
        for (std::uint32_t j = 0; j < need.vn_cnt; ++j) {
            Vernaux aux;
            std::string_view version;
            if (++entries > kMaxVersionEntries || !bytes.Read(auxAt, sizeof aux, &aux) ||
                !strings.Name(aux.vna_name, &version)) {
                return false;
            }
            const VersionNeed entry{library, version, (aux.vna_flags & VER_FLG_WEAK) != 0};
            tables->required.emplace(static_cast<std::uint16_t>(aux.vna_other & 0x7FFF), entry);
            facts->versionNeeds.push_back(entry);
            if (aux.vna_next == 0) {
                break;
            }
            auxAt += aux.vna_next;
        }
        if (need.vn_next == 0) {
            break;
        }
        at += need.vn_next;
    }
    return true;
}

// Both version tables, each where the dynamic section records one.
bool ReadVersions(const ModuleBytes& bytes, const Segments& segments, const DynamicInfo& info, StringTable& strings,
                  VersionTables* tables, ModuleFacts* facts)
{
    return (info.verdef == 0 || ReadDefinedVersions(bytes, segments, info, strings, tables, facts)) &&
           (info.verneed == 0 || ReadRequiredVersions(bytes, segments, info, strings, tables, facts));
}

// The `count` dynamic symbols and, when the object has one, their version table.
bool ReadSymbolTable(const ModuleBytes& bytes, const Segments& segments, const DynamicInfo& info, std::size_t count,
                     std::vector<Sym>* symbols, std::vector<std::uint16_t>* versym, ModuleFacts* facts)
{
    // Allocated only once the file is known to hold what the count claims.
    std::uint64_t at = 0;
    if (info.symtab == 0 || !segments.Offset(info.symtab, count * sizeof(Sym), &at) ||
        !bytes.Has(at, count * sizeof(Sym))) {
        return false;
    }
    symbols->resize(count);
    if (!bytes.Read(at, count * sizeof(Sym), symbols->data())) {
        return false;
    }
    if (info.versym != 0) {
        if (!segments.Offset(info.versym, count * 2ull, &at) || !bytes.Has(at, count * 2ull)) {
            return false;
        }
        versym->resize(count);
        if (!bytes.Read(at, count * 2, versym->data())) {
            return false;
        }
        facts->hasVersionTable = true;
    }
    return true;
}

// One symbol named `name` with version table entry `version`: an undefined reference becomes a
// need, with the version it requires; a definition an export, with the version it defines.
void AddSymbol(const Sym& symbol, std::string_view name, std::uint16_t version, const VersionTables& versions,
               ModuleFacts* facts)
{
    const std::uint16_t index = version & 0x7FFF;
    if (symbol.st_shndx == SHN_UNDEF) {
        SymbolNeed need{name, {}, {}, Bind(symbol) == STB_WEAK, false};
        const auto required = versions.required.find(index);
        if (index >= 2 && required != versions.required.end()) {
            need.version = required->second.version;
            need.library = required->second.library;
        }
        facts->symbolNeeds.push_back(need);
        return;
    }
    SymbolDefinition definition;
    definition.hidden = (version & 0x8000) != 0;
    definition.baseIndex = index < 3;
    const auto defined = versions.defined.find(index);
    if (index >= 2 && defined != versions.defined.end()) {
        definition.version = defined->second;
    }
    facts->exports.emplace(name, definition);
    if (IsExportedFunction(symbol) && !definition.hidden) {
        facts->exportsInitialize = facts->exportsInitialize || name == "InitializeAddin";
        facts->exportsUninitialize = facts->exportsUninitialize || name == "UnInitializeAddin";
    }
}

// The dynamic symbols: the entry points, every definition and every undefined reference, each
// (name, version) once.
bool ReadSymbols(const ModuleBytes& bytes, const Segments& segments, const DynamicInfo& info, StringTable& strings,
                 const VersionTables& versions, ModuleFacts* facts)
{
    std::size_t count = 0;
    if (!SymbolCount(bytes, segments, info, &count)) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    std::vector<Sym> symbols;
    std::vector<std::uint16_t> versym;
    if (!ReadSymbolTable(bytes, segments, info, count, &symbols, &versym, facts)) {
        return false;
    }
    // Damaged or hostile tables repeat entries; the integers decide sameness before any name is read.
    std::set<std::pair<std::uint32_t, std::uint16_t>> seen;
    for (std::size_t i = 1; i < count; ++i) {
        const Sym& symbol = symbols[i];
        const std::uint16_t version = versym.empty() ? 1 : versym[i];
        const unsigned bind = Bind(symbol);
        const bool undefined = symbol.st_shndx == SHN_UNDEF;
        if (symbol.st_name == 0 || (undefined ? bind != STB_GLOBAL && bind != STB_WEAK : !IsDefinition(symbol)) ||
            !seen.emplace(symbol.st_name, version).second) {
            continue;
        }
        std::string_view name;
        if (!strings.Name(symbol.st_name, &name)) {
            return false;
        }
        AddSymbol(symbol, name, version, versions, facts);
    }
    return true;
}

// The ELF header, checked as the loader checks it; false with `error` set when it refuses the file.
bool ReadHeader(const ModuleBytes& bytes, bool executableAllowed, Ehdr* header, std::string* error)
{
    unsigned char ident[sizeof(Ehdr)] = {};
    const std::size_t identSize = bytes.Size() < sizeof ident ? static_cast<std::size_t>(bytes.Size()) : sizeof ident;
    if (!bytes.Read(0, identSize, ident)) {
        *error = "the file cannot be read";
        return false;
    }
    *error = CheckIdentity(ident, identSize, executableAllowed);
    if (!error->empty()) {
        return false;
    }
    std::memcpy(header, ident, sizeof *header);
    return true;
}

// The program headers: the loadable segments, each within the file, and the first dynamic segment.
bool ReadProgramHeaders(const ModuleBytes& bytes, const Ehdr& header, Segments* segments, Phdr* dynamic,
                        std::string* error)
{
    // The loader reads the program headers, never the section headers: those may be missing.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Phdr) || header.e_phnum > kMaxProgramHeaders) {
        *error = Damaged("it has no usable program headers");
        return false;
    }
    std::vector<Phdr> programs(header.e_phnum);
    if (!bytes.Read(header.e_phoff, programs.size() * sizeof(Phdr), programs.data())) {
        *error = Damaged("its program headers lie beyond the end of the file");
        return false;
    }
    bool hasDynamic = false;
    for (const Phdr& program : programs) {
        if (program.p_type == PT_LOAD) {
            if (!bytes.Has(program.p_offset, program.p_filesz)) {
                *error = Damaged("a segment lies beyond the end of the file");
                return false;
            }
            segments->Add(program);
        } else if (program.p_type == PT_DYNAMIC && !hasDynamic) {
            *dynamic = program;
            hasDynamic = true;
        }
    }
    if (!hasDynamic) {
        *error = "a statically linked ELF file without a dynamic section, not a shared library";
        return false;
    }
    return true;
}

// The entries of the dynamic section up to its DT_NULL.
bool ReadDynamicEntries(const ModuleBytes& bytes, const Segments& segments, const Phdr& dynamic,
                        std::vector<Dyn>* entries, std::string* error)
{
    // The segment lies within a loaded one, which lies within the file: the entries are
    // allocated only for bytes that are there.
    std::uint64_t at = 0;
    const std::uint64_t entryCount = dynamic.p_filesz / sizeof(Dyn);
    const std::size_t wanted = entryCount < kMaxDynamicEntries ? static_cast<std::size_t>(entryCount) : kMaxDynamicEntries;
    if (wanted == 0 || !segments.Offset(dynamic.p_vaddr, wanted * sizeof(Dyn), &at)) {
        *error = Damaged("its dynamic section lies outside the file");
        return false;
    }
    entries->resize(wanted);
    if (!bytes.Read(at, entries->size() * sizeof(Dyn), entries->data())) {
        *error = Damaged("its dynamic section lies outside the file");
        return false;
    }
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if ((*entries)[i].d_tag == DT_NULL) {
            entries->resize(i);
            break;
        }
    }
    return true;
}

// The dynamic string table, within the reader's limit.
bool ReadStringTable(const ModuleBytes& bytes, const Segments& segments, const DynamicInfo& info, std::string* table,
                     std::string* error)
{
    std::uint64_t at = 0;
    if (info.strtab == 0 || info.strsz > kMaxStringTableBytes || !segments.Offset(info.strtab, info.strsz, &at) ||
        !bytes.Read(at, static_cast<std::size_t>(info.strsz), table)) {
        *error = Damaged("its dynamic string table lies outside the file");
        return false;
    }
    return true;
}

// The needed libraries' names, each once, in file order.
bool ReadNeeds(StringTable& strings, const DynamicInfo& info, ModuleFacts* facts)
{
    std::set<std::string_view> needs;
    for (const std::uint64_t offset : info.needed) {
        std::string_view name;
        if (!strings.Name(offset, &name)) {
            facts->error = Damaged("a needed library's name lies outside its string table");
            return false;
        }
        // The loader loads each library once, however often it is named.
        if (needs.insert(name).second) {
            facts->needs.push_back(NeedEntry{std::string(name), false});
        }
    }
    return true;
}

// DT_SONAME, DT_RPATH and DT_RUNPATH; a name that cannot be read counts as absent.
void ReadObjectNames(StringTable& strings, const DynamicInfo& info, ModuleFacts* facts, std::string* rpath,
                     std::string* runpath)
{
    std::string_view text;
    if (info.hasSoname && strings.Name(info.soname, &text)) {
        facts->soname = text;
    }
    if (info.hasRpath && strings.Name(info.rpath, &text)) {
        *rpath = std::string(text);
    }
    if (facts->hasRunpath && strings.Name(info.runpath, &text)) {
        *runpath = std::string(text);
    }
}

// The symbol versions, then the symbols that refer to them.
bool ReadVersionsAndSymbols(const ModuleBytes& bytes, const Segments& segments, const DynamicInfo& info,
                            StringTable& strings, ModuleFacts* facts)
{
    VersionTables versions;
    if (!ReadVersions(bytes, segments, info, strings, &versions, facts)) {
        facts->error = Damaged("its symbol version tables lie outside the file");
        return false;
    }
    if (!ReadSymbols(bytes, segments, info, strings, versions, facts)) {
        facts->error = strings.Spent() ? Damaged("its symbol names overlap far beyond its string table")
                                       : Damaged("its dynamic symbol table lies outside the file");
        return false;
    }
    return true;
}

// The search directories the object records, expanded against its directory.
void SetSearchPaths(const std::string& rpath, const std::string& runpath, const std::wstring& origin,
                    ModuleFacts* facts)
{
    // The loader ignores RPATH in an object that also has RUNPATH.
    if (!facts->hasRunpath && !rpath.empty()) {
        facts->rpath = ExpandSearchPath(rpath, origin, ":");
    }
    if (!runpath.empty()) {
        facts->runpath = ExpandSearchPath(runpath, origin, ":");
    }
    facts->origin = origin;
}

}  // namespace

ModuleFacts ParseElfModule(const ModuleBytes& bytes, const std::wstring& origin, bool executableAllowed)
{
    ModuleFacts facts;
    Ehdr header{};
    Segments segments;
    Phdr dynamic{};
    std::vector<Dyn> entries;
    if (!ReadHeader(bytes, executableAllowed, &header, &facts.error) ||
        !ReadProgramHeaders(bytes, header, &segments, &dynamic, &facts.error) ||
        !ReadDynamicEntries(bytes, segments, dynamic, &entries, &facts.error)) {
        return facts;
    }
    const DynamicInfo info = ReadDynamic(entries, &facts);
    if ((info.flags1 & DF_1_PIE) != 0 && !executableAllowed) {
        facts.error = "an executable, not a shared library";
        return facts;
    }
    facts.noDefaultLibraries = (info.flags1 & DF_1_NODEFLIB) != 0;

    auto table = std::make_shared<std::string>();
    if (!ReadStringTable(bytes, segments, info, table.get(), &facts.error)) {
        return facts;
    }
    facts.strings = table;
    StringTable strings(table);
    if (!ReadNeeds(strings, info, &facts)) {
        return facts;
    }
    std::string rpath;
    std::string runpath;
    ReadObjectNames(strings, info, &facts, &rpath, &runpath);
    if (!ReadVersionsAndSymbols(bytes, segments, info, strings, &facts)) {
        return facts;
    }
    SetSearchPaths(rpath, runpath, origin, &facts);
    facts.readable = true;
    return facts;
}

namespace {

ModuleFacts ReadElfFile(const std::wstring& path, bool executableAllowed)
{
    ModuleFacts facts;
    const std::filesystem::path file = zant::os::ToNativePath(path);
    std::unique_ptr<ModuleBytes> bytes;
    if (!ModuleBytes::Open(file, &bytes, &facts.error)) {
        return facts;
    }
    return ParseElfModule(*bytes, zant::os::FromNativePath(DirectoryOf(file)), executableAllowed);
}

}  // namespace

ModuleFacts ReadElfModule(const std::wstring& path)
{
    return ReadElfFile(path, false);
}

ModuleFacts ReadElfHostObject(const std::wstring& path)
{
    return ReadElfFile(path, true);
}


}  // namespace zant::tool::detail
