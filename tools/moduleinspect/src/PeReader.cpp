// Reading a PE module's export, import and delay-load import tables from its bytes, in portable
// C++ (no system headers): the same code reads Windows modules on any platform.
#include "PeReader.h"

#include "ModuleBytes.h"

#include "zant/os/OsLayer.h"

#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zant::tool::detail {

namespace {

// Offsets and sizes of the PE format (all fields little-endian).
constexpr std::size_t kDosHeaderSize = 0x40;
constexpr std::size_t kLfanewOffset = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kOptionalMagicPe32 = 0x10B;
constexpr std::uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr std::uint16_t kCharacteristicExecutable = 0x0002;
constexpr std::uint16_t kCharacteristicDll = 0x2000;
constexpr std::uint32_t kDirectoryExport = 0;
constexpr std::uint32_t kDirectoryImport = 1;
constexpr std::uint32_t kDirectoryDelayImport = 13;
constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::size_t kDelayDescriptorSize = 32;
constexpr std::size_t kMaxNameLength = 4096;
// A damaged table must not make the reader run for ever; real modules stay far below these.
constexpr std::uint32_t kMaxEntries = 1u << 20;
constexpr std::uint32_t kMaxImportDescriptors = 1u << 16;  // the limit the messages below name
constexpr std::uint32_t kMaxImportsPerDll = 1u << 16;
// All name-table entries of a module together: descriptors that share one long table of
// ordinals, or name many DLLs with one table of names, would otherwise multiply the work.
constexpr std::uint32_t kMaxImportEntries = 1u << 20;  // the limit the message below names
constexpr std::uint64_t kMaxNameBytes = 64u << 20;

std::string MachineName(std::uint16_t machine)
{
    switch (machine) {
    case kPeMachineX64:
        return "x64";
    case kPeMachineArm64:
        return "ARM64";
    case kPeMachineI386:
        return "x86";
    default: {
        static const char digits[] = "0123456789abcdef";
        std::string hex = "0x";
        for (int shift = 12; shift >= 0; shift -= 4) {
            hex += digits[(machine >> shift) & 0xF];
        }
        return "machine " + hex;
    }
    }
}

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

class Image {
public:
    explicit Image(const ModuleBytes& bytes) : m_bytes(bytes)
    {
        // Names are distinct bytes of the file in any real module: a budget of a few times its
        // size stops tables whose entries all point into one long run of text.
        const std::uint64_t scaled = 4 * bytes.Size() + (1u << 20);
        m_nameBudget = scaled < kMaxNameBytes ? scaled : kMaxNameBytes;
    }

    bool Has(std::uint64_t offset, std::uint64_t size) const { return m_bytes.Has(offset, size); }
    std::uint16_t U16(std::uint64_t offset) const { return m_bytes.U16(offset); }
    std::uint32_t U32(std::uint64_t offset) const { return m_bytes.U32(offset); }
    std::uint64_t U64(std::uint64_t offset) const { return m_bytes.U64(offset); }

    std::vector<Section> sections;
    std::uint32_t headersSize = 0;

    /// The file offset of an address relative to the image base; false when no byte of the file
    /// holds it (outside every section, or in a section's zero-filled tail).
    bool Offset(std::uint32_t rva, std::size_t size, std::uint64_t* offset) const
    {
        if (rva < headersSize) {
            *offset = rva;
            return Has(rva, size);
        }
        for (const Section& section : sections) {
            const std::uint32_t span = section.virtualSize > section.rawSize ? section.virtualSize : section.rawSize;
            if (rva >= section.virtualAddress && rva - section.virtualAddress < span) {
                const std::uint32_t within = rva - section.virtualAddress;
                if (within > section.rawSize || size > section.rawSize - within) {
                    return false;
                }
                *offset = static_cast<std::uint64_t>(section.rawOffset) + within;
                return Has(*offset, size);
            }
        }
        return false;
    }

    /// The NUL-terminated text at an address; false when it does not end within the file or the
    /// budget for names is spent.
    bool Text(std::uint32_t rva, std::string* text)
    {
        std::uint64_t offset = 0;
        if (!Offset(rva, 1, &offset) || !m_bytes.Text(offset, kMaxNameLength, text) || text->size() > m_nameBudget) {
            return false;
        }
        m_nameBudget -= text->size();
        return true;
    }

private:
    const ModuleBytes& m_bytes;
    std::uint64_t m_nameBudget = 0;
};

std::string Damaged(const std::string& what)
{
    return "a truncated or damaged PE file (" + what + ")";
}

// The two import tables differ only in their layout and their words; one walk reads both.
struct ImportTable {
    bool delayLoad;
    std::uint32_t descriptorSize;
    std::uint32_t nameField;
    std::uint32_t lookupField;          // the import name (lookup) table
    std::uint32_t fallbackLookupField;  // ordinary imports: the address table when there is no lookup table
    const char* tableOutside;
    const char* tableEndless;
    const char* nameOutside;
};

constexpr ImportTable kImports{false, kImportDescriptorSize, 12, 0, 16, "its import table lies outside the file",
                               "its import table does not end within 65536 entries",
                               "an imported DLL's name lies outside the file"};
constexpr ImportTable kDelayImports{true, kDelayDescriptorSize, 4, 16, 16,
                                    "its delay-load import table lies outside the file",
                                    "its delay-load import table does not end within 65536 entries",
                                    "a delay-loaded DLL's name lies outside the file"};

// What one import table gives: the DLLs and the names imported from each, each once.
class ImportReader {
public:
    ImportReader(Image& image, bool plus, std::uint64_t imageBase, std::deque<std::string>& strings, ModuleFacts& facts)
        : m_image(image), m_plus(plus), m_imageBase(imageBase), m_strings(strings), m_facts(facts)
    {
    }

    /// False with facts.error set when the table is damaged.
    bool Read(const ImportTable& table, std::uint32_t rva)
    {
        std::set<std::uint64_t> seenDescriptors;
        for (std::uint32_t i = 0;; ++i) {
            std::uint64_t descriptor = 0;
            const auto at = static_cast<std::uint32_t>(rva + static_cast<std::uint64_t>(i) * table.descriptorSize);
            if (i >= kMaxImportDescriptors) {
                return Fail(table.tableEndless);
            }
            if (!m_image.Offset(at, table.descriptorSize, &descriptor)) {
                return Fail(table.tableOutside);
            }
            const std::uint32_t nameField = m_image.U32(descriptor + table.nameField);
            if (nameField == 0 && (table.delayLoad || m_image.U32(descriptor + 16) == 0)) {
                return true;
            }
            // Sections that map one block of descriptors many times repeat it: the same bytes
            // name the same DLLs and the same imports, read once.
            if (seenDescriptors.insert(descriptor).second && !ReadDescriptor(table, descriptor, nameField)) {
                return false;
            }
        }
    }

private:
    bool Fail(const char* what)
    {
        m_facts.error = Damaged(what);
        return false;
    }

    // One descriptor at file offset `descriptor`: the DLL it names, then the names imported from it.
    bool ReadDescriptor(const ImportTable& table, std::uint64_t descriptor, std::uint32_t nameField)
    {
        // Old linkers recorded delay-load addresses, not offsets from the image base (bit 0 clear).
        const bool byAddress = table.delayLoad && (m_image.U32(descriptor) & 1) == 0;
        std::uint32_t nameRva = 0;
        std::string name;
        if (!Relative(nameField, byAddress, &nameRva) || !m_image.Text(nameRva, &name)) {
            return Fail(table.nameOutside);
        }
        std::uint32_t lookup = m_image.U32(descriptor + table.lookupField);
        if (lookup == 0) {
            lookup = m_image.U32(descriptor + table.fallbackLookupField);
        }
        const std::string_view library = Keep(name);
        if (m_needs.insert(library).second) {
            m_facts.needs.push_back(NeedEntry{name, table.delayLoad});
        }
        std::uint32_t lookupRva = 0;
        // A delay-load name table is read only at the first call: damage there does not stop
        // the module from loading, so it only leaves those names unknown.
        if (!Relative(lookup, byAddress, &lookupRva) || !ReadNames(lookupRva, library, table.delayLoad)) {
            if (m_entries > kMaxImportEntries) {
                return Fail("its import tables name more than 1048576 imports");
            }
            if (!table.delayLoad) {
                return Fail("its import names lie outside the file");
            }
        }
        return true;
    }

    bool Relative(std::uint64_t value, bool byAddress, std::uint32_t* rva) const
    {
        if (byAddress && value >= m_imageBase) {
            value -= m_imageBase;
        }
        if (value > 0xFFFFFFFFu) {
            return false;
        }
        *rva = static_cast<std::uint32_t>(value);
        return true;
    }

    std::string_view Keep(const std::string& text)
    {
        const auto known = m_kept.find(text);
        if (known != m_kept.end()) {
            return *known;
        }
        m_strings.push_back(text);
        return *m_kept.insert(m_strings.back()).first;
    }

    bool ReadNames(std::uint32_t rva, std::string_view library, bool delayLoad)
    {
        const std::uint32_t width = m_plus ? 8 : 4;
        for (std::uint32_t i = 0; i < kMaxImportsPerDll; ++i) {
            if (++m_entries > kMaxImportEntries) {
                return false;
            }
            std::uint64_t entry = 0;
            if (!m_image.Offset(static_cast<std::uint32_t>(rva + static_cast<std::uint64_t>(i) * width), width, &entry)) {
                return false;
            }
            const std::uint64_t value = m_plus ? m_image.U64(entry) : m_image.U32(entry);
            if (value == 0) {
                return true;
            }
            const std::uint64_t ordinalFlag = m_plus ? (1ull << 63) : (1ull << 31);
            if ((value & ordinalFlag) != 0) {
                continue;  // by ordinal: no name to check
            }
            std::string name;
            // The hint (two bytes) comes before the name.
            if (!m_image.Text(static_cast<std::uint32_t>((value & 0x7FFFFFFFu) + 2), &name)) {
                return false;
            }
            const std::string_view kept = Keep(name);
            if (m_imported.emplace(library, kept).second) {
                m_facts.symbolNeeds.push_back(SymbolNeed{kept, {}, library, false, delayLoad});
            }
        }
        return false;
    }

    Image& m_image;
    bool m_plus;
    std::uint64_t m_imageBase;
    std::deque<std::string>& m_strings;
    ModuleFacts& m_facts;
    std::set<std::string_view> m_kept;
    std::set<std::string_view> m_needs;
    std::set<std::pair<std::string_view, std::string_view>> m_imported;
    std::uint32_t m_entries = 0;  // name-table entries read, over both tables
};

// Where the headers put what the tables are read with.
struct PeLayout {
    std::size_t optional = 0;  // the optional header's file offset
    std::uint16_t optionalSize = 0;
    std::uint16_t sectionCount = 0;
    bool plus = false;  // PE32+
    std::uint64_t imageBase = 0;
    std::size_t directories = 0;  // the data directories' file offset
    std::uint32_t directoryCount = 0;
};

// Where the COFF header starts: after the DOS header and the PE signature it points to. False with
// `error` set when the file is no PE file.
bool FindCoffHeader(const ModuleBytes& bytes, const Image& image, std::size_t* coff, std::string* error)
{
    char signature[4] = {};
    if (!bytes.Read(0, 2, signature) || signature[0] != 'M' || signature[1] != 'Z') {
        *error = "not a PE file (no MZ signature)";
        return false;
    }
    if (!image.Has(0, kDosHeaderSize)) {
        *error = Damaged("its DOS header is incomplete");
        return false;
    }
    const std::uint32_t peOffset = image.U32(kLfanewOffset);
    if (!image.Has(peOffset, 4 + kCoffHeaderSize)) {
        *error = "not a PE file (a DOS header without a PE header)";
        return false;
    }
    if (!bytes.Read(peOffset, 4, signature) || std::memcmp(signature, "PE\0\0", 4) != 0) {
        *error = "not a PE file (no PE signature)";
        return false;
    }
    *coff = peOffset + 4;
    return true;
}

// The COFF header: the file must be a DLL of `machine`; it gives the size of the optional header
// and the number of sections.
bool ReadCoffHeader(const Image& image, std::size_t coff, std::uint16_t machine, PeLayout* layout, std::string* error)
{
    const std::uint16_t fileMachine = image.U16(coff);
    const std::uint16_t characteristics = image.U16(coff + 18);
    if (fileMachine != machine) {
        *error = "a PE file for another machine (" + MachineName(fileMachine) + ", expected " + MachineName(machine) +
                 ")";
        return false;
    }
    if ((characteristics & kCharacteristicExecutable) == 0) {
        *error = "an object file, not a DLL";
        return false;
    }
    if ((characteristics & kCharacteristicDll) == 0) {
        *error = "an executable, not a DLL";
        return false;
    }
    layout->optional = coff + kCoffHeaderSize;
    layout->optionalSize = image.U16(coff + 16);
    layout->sectionCount = image.U16(coff + 2);
    return true;
}

// The optional header: PE32 or PE32+, the image base, the size of the headers and the data
// directories, all within the header's stated size.
bool ReadOptionalHeader(Image& image, PeLayout* layout, std::string* error)
{
    const std::size_t optional = layout->optional;
    const std::size_t end = optional + layout->optionalSize;
    if (!image.Has(optional, layout->optionalSize) || layout->optionalSize < 2) {
        *error = Damaged("its optional header is incomplete");
        return false;
    }
    const std::uint16_t magic = image.U16(optional);
    layout->plus = magic == kOptionalMagicPe32Plus;
    if (!layout->plus && magic != kOptionalMagicPe32) {
        *error = Damaged("unknown optional header");
        return false;
    }
    const std::size_t countField = optional + (layout->plus ? 108 : 92);
    layout->directories = optional + (layout->plus ? 112 : 96);
    if (countField + 4 > end) {
        *error = Damaged("its optional header is incomplete");
        return false;
    }
    layout->imageBase = layout->plus ? image.U64(optional + 24) : image.U32(optional + 28);
    image.headersSize = image.U32(optional + 60);
    layout->directoryCount = image.U32(countField);
    if (layout->directories + static_cast<std::uint64_t>(layout->directoryCount) * 8 > end) {
        *error = Damaged("its data directories are incomplete");
        return false;
    }
    return true;
}

// The section table, after the optional header: every section must lie within the file.
bool ReadSections(Image& image, const PeLayout& layout, std::string* error)
{
    const std::size_t sectionTable = layout.optional + layout.optionalSize;
    if (!image.Has(sectionTable, static_cast<std::uint64_t>(layout.sectionCount) * kSectionHeaderSize)) {
        *error = Damaged("its section table lies beyond the end of the file");
        return false;
    }
    for (std::uint16_t i = 0; i < layout.sectionCount; ++i) {
        const std::uint64_t header = sectionTable + static_cast<std::uint64_t>(i) * kSectionHeaderSize;
        Section section{image.U32(header + 12), image.U32(header + 8), image.U32(header + 16), image.U32(header + 20)};
        // The loader maps every section from the file: one that ends past it cannot load.
        if (section.rawSize != 0 && !image.Has(section.rawOffset, section.rawSize)) {
            *error = Damaged("a section lies beyond the end of the file");
            return false;
        }
        image.sections.push_back(section);
    }
    return true;
}

// The headers and the section table; false with `error` set when the file is no usable DLL.
bool ReadHeaders(const ModuleBytes& bytes, Image& image, std::uint16_t machine, PeLayout* layout, std::string* error)
{
    std::size_t coff = 0;
    return FindCoffHeader(bytes, image, &coff, error) && ReadCoffHeader(image, coff, machine, layout, error) &&
           ReadOptionalHeader(image, layout, error) && ReadSections(image, *layout, error);
}

// The address of data directory `index`; false when the image has no such directory or it is empty.
bool Directory(const Image& image, const PeLayout& layout, std::uint32_t index, std::uint32_t* rva)
{
    if (index >= layout.directoryCount) {
        return false;
    }
    *rva = image.U32(layout.directories + index * 8);
    return *rva != 0;
}

// The export table at `rva`: every exported name once, and whether the entry points are among them.
bool ReadExports(Image& image, std::uint32_t rva, std::deque<std::string>& strings, ModuleFacts* facts)
{
    std::uint64_t exports = 0;
    if (!image.Offset(rva, 40, &exports)) {
        facts->error = Damaged("its export table lies outside the file");
        return false;
    }
    const std::uint32_t nameCount = image.U32(exports + 24);
    std::uint64_t names = 0;
    if (nameCount > kMaxEntries || !image.Offset(image.U32(exports + 32), nameCount * 4, &names)) {
        facts->error = Damaged("its export names lie outside the file");
        return false;
    }
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        // Names pointing at the same bytes are the same name: read once.
        const std::uint32_t nameRva = image.U32(names + i * 4ull);
        if (!seen.insert(nameRva).second) {
            continue;
        }
        std::string name;
        if (!image.Text(nameRva, &name)) {
            facts->error = Damaged("an export name lies outside the file");
            return false;
        }
        facts->exportsInitialize = facts->exportsInitialize || name == "InitializeAddin";
        facts->exportsUninitialize = facts->exportsUninitialize || name == "UnInitializeAddin";
        strings.push_back(std::move(name));
        facts->exports.emplace(strings.back(), SymbolDefinition{});
    }
    return true;
}

}  // namespace

ModuleFacts ParsePeModule(const ModuleBytes& bytes, std::uint16_t machine)
{
    ModuleFacts facts;
    Image image(bytes);
    PeLayout layout;
    if (!ReadHeaders(bytes, image, machine, &layout, &facts.error)) {
        return facts;
    }
    auto strings = std::make_shared<std::deque<std::string>>();
    facts.strings = strings;
    std::uint32_t rva = 0;
    if (Directory(image, layout, kDirectoryExport, &rva) && !ReadExports(image, rva, *strings, &facts)) {
        return facts;
    }
    // The ordinary imports, then the delay-load ones, in one reader: each DLL is named once.
    ImportReader imports(image, layout.plus, layout.imageBase, *strings, facts);
    if ((Directory(image, layout, kDirectoryImport, &rva) && !imports.Read(kImports, rva)) ||
        (Directory(image, layout, kDirectoryDelayImport, &rva) && !imports.Read(kDelayImports, rva))) {
        return facts;
    }
    facts.readable = true;
    return facts;
}

bool LoaderPassesOver(const std::filesystem::path& file, std::uint16_t machine)
{
    std::ifstream in(file, std::ios::binary);
    std::string header(kDosHeaderSize, '\0');
    if (!in.read(header.data(), static_cast<std::streamsize>(header.size())) || header[0] != 'M' || header[1] != 'Z') {
        return false;
    }
    std::string signature(6, '\0');
    in.seekg(ModuleBytes(header).U32(kLfanewOffset));
    if (!in.read(signature.data(), static_cast<std::streamsize>(signature.size()))) {
        return false;
    }
    return signature.compare(0, 4, std::string("PE\0\0", 4)) == 0 && ModuleBytes(signature).U16(4) != machine;
}

ModuleFacts ParsePeModule(const std::string& bytes, std::uint16_t machine)
{
    return ParsePeModule(ModuleBytes(bytes), machine);
}

ModuleFacts ReadPeModule(const std::wstring& path, std::uint16_t machine)
{
    const std::filesystem::path file = zant::os::ToNativePath(path);
    ModuleFacts facts;
    std::unique_ptr<ModuleBytes> bytes;
    if (!ModuleBytes::Open(file, &bytes, &facts.error)) {
        return facts;
    }
    facts = ParsePeModule(*bytes, machine);
    facts.origin = zant::os::FromNativePath(file.parent_path());
    return facts;
}

}  // namespace zant::tool::detail
