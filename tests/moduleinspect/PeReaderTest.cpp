// Tests of the PE reader on modules made byte by byte: the tables the build's own DLLs do not
// have (delay-load imports, old-style addresses) and damaged files. The reader is portable, so
// these run on every platform; on Windows the walk over such a module runs too.
#include "ModuleInspectTest.h"
#include "PeReader.h"
#include "zant/test/Files.h"
#include "zant/tool/ModuleInspector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zant::tool::detail::kPeMachineX64;
using zant::tool::detail::ModuleFacts;
using zant::tool::detail::ParsePeModule;

// Describes a small image for BuildPe. The defaults give a valid x64 DLL with no tables, so a test
// sets only what it is about; an empty list leaves the matching data directory zero, as in a file
// without that table.
struct PeLayout {
    std::uint16_t machine = kPeMachineX64;
    std::uint16_t characteristics = 0x2022;  // DLL, executable image, large-address aware
    std::vector<std::string> exports;
    std::vector<std::string> imports;
    std::vector<std::string> delayImports;
    bool delayByAddress = false;  // old linkers: delay-load names as addresses, not offsets
    // Goes into the optional header and is added to delay-load names stored as addresses. Those
    // fields have 32 bits, and the default base does not fit them, so a test that stores addresses
    // must choose a lower base.
    std::uint64_t imageBase = 0x180000000ull;
};

// The section is mapped at this address but starts at 0x200 in the file, so an address becomes a
// file offset by taking off 0x1000 and adding 0x200: 0x1300 in memory is 0x500 in the file.
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kHeadersSize = 0x200;
constexpr std::uint32_t kSectionSize = 0x400;
// The PE signature is put at 0x40; 4 bytes of signature and 20 of COFF header lead to 0x58.
constexpr std::size_t kOptional = 0x58;  // after the DOS header, the signature and the COFF header
// The optional header takes 0xF0 bytes, which puts the first section header at 0x148.
constexpr std::size_t kSectionTable = kOptional + 0xF0;

// Writes the low byte first whatever the byte order of the host, and drops anything above 16 bits.
// The caller must keep both bytes inside the string, as there is no bounds check.
void Put16(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    Put16(bytes, offset, value & 0xFFFF);
    Put16(bytes, offset + 2, value >> 16);
}

// Low half first: 0x180000000 is stored as 0x80000000 followed by 1.
void Put64(std::string& bytes, std::size_t offset, std::uint64_t value)
{
    Put32(bytes, offset, static_cast<std::uint32_t>(value));
    Put32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// A PE32+ image with one section holding the export directory (at its start), the import
// descriptors (0x100), the delay-load descriptors (0x200) and the names (from 0x300).
std::string BuildPe(const PeLayout& layout)
{
    // Starting from zeros supplies whatever is not written below: the zero after each name, the
    // empty descriptor that ends each table, and unused directories.
    std::string bytes(kHeadersSize + kSectionSize, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(bytes, 0x3C, 0x40);
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end.
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    Put16(bytes, 0x44, layout.machine);
    Put16(bytes, 0x46, 1);     // sections
    Put16(bytes, 0x54, 0xF0);  // optional header size
    Put16(bytes, 0x56, layout.characteristics);
    // The PE32+ magic, which fixes the offsets used from here on, such as the 64-bit image base at
    // 24 and the data directories at 112.
    Put16(bytes, kOptional, 0x20B);
    Put64(bytes, kOptional + 24, layout.imageBase);
    Put32(bytes, kOptional + 60, kHeadersSize);
    Put32(bytes, kOptional + 108, 16);  // data directories
    bytes.replace(kSectionTable, 6, ".rdata");
    // The section has the same size in memory and in the file, so all of its addresses are backed
    // by bytes.
    Put32(bytes, kSectionTable + 8, kSectionSize);
    Put32(bytes, kSectionTable + 12, kSectionRva);
    Put32(bytes, kSectionTable + 16, kSectionSize);
    Put32(bytes, kSectionTable + 20, kHeadersSize);

    std::size_t strings = 0x300;
    // Places a name and returns its address in memory, not its file offset. Moving on by one more
    // than the length leaves a zero as terminator: "Helper" lands at 0x1300 and the next name at
    // 0x1307. Names have the space from 0x300 up to 0x3F0, where the imports' empty thunk table
    // begins.
    const auto name = [&](const std::string& text) {
        const std::uint32_t rva = kSectionRva + static_cast<std::uint32_t>(strings);
        bytes.replace(kHeadersSize + strings, text.size(), text);
        strings += text.size() + 1;
        return rva;
    };
    // Each entry is an address and a size of four bytes apiece. BuildPe uses entry 0 for exports,
    // 1 for imports and 13 for delay-load imports.
    const auto directory = [&](int index, std::uint32_t rva, std::uint32_t size) {
        Put32(bytes, kOptional + 112 + index * 8, rva);
        Put32(bytes, kOptional + 112 + index * 8 + 4, size);
    };
    if (!layout.exports.empty()) {
        // Offset 24 holds the number of names and 32 the address of the array that points to them.
        // The array starts at 0x40 and must end before the import descriptors at 0x100, which
        // leaves room for 48 names.
        Put32(bytes, kHeadersSize + 24, static_cast<std::uint32_t>(layout.exports.size()));
        Put32(bytes, kHeadersSize + 32, kSectionRva + 0x40);
        for (std::size_t i = 0; i < layout.exports.size(); ++i) {
            Put32(bytes, kHeadersSize + 0x40 + i * 4, name(layout.exports[i]));
        }
        directory(0, kSectionRva, 40);
    }
    if (!layout.imports.empty()) {
        // A descriptor has 20 bytes, with the name at 12 and the thunk table at 16. The 256 bytes
        // up to the delay-load descriptors hold twelve of them, counting the empty one that ends
        // the table.
        for (std::size_t i = 0; i < layout.imports.size(); ++i) {
            Put32(bytes, kHeadersSize + 0x100 + i * 20 + 12, name(layout.imports[i]));
            // The address points to zeros near the end of the section, so the table is empty and
            // the library is needed without any symbol being taken from it.
            Put32(bytes, kHeadersSize + 0x100 + i * 20 + 16, kSectionRva + 0x3F0);  // a thunk table
        }
        // One more than the number of libraries, to cover the zeroed descriptor that ends the
        // table.
        directory(1, kSectionRva + 0x100, static_cast<std::uint32_t>((layout.imports.size() + 1) * 20));
    }
    if (!layout.delayImports.empty()) {
        for (std::size_t i = 0; i < layout.delayImports.size(); ++i) {
            const std::uint32_t rva = name(layout.delayImports[i]);
            // The lowest attribute bit tells how the name field is to be read: 1 for an offset
            // from the image base, 0 for a full address that includes the base.
            Put32(bytes, kHeadersSize + 0x200 + i * 32, layout.delayByAddress ? 0 : 1);
            Put32(bytes, kHeadersSize + 0x200 + i * 32 + 4,
                  layout.delayByAddress ? static_cast<std::uint32_t>(layout.imageBase + rva) : rva);
        }
        directory(13, kSectionRva + 0x200, static_cast<std::uint32_t>((layout.delayImports.size() + 1) * 32));
    }
    return bytes;
}

TEST(PeReaderTest, FindsTheEntryPointsByTheirExactNames)
{
    struct Case {
        std::vector<std::string> exports;
        bool initialize;
        bool uninitialize;
    };
    // The third row holds near misses, with a suffix, other capitals and a leading underscore,
    // none of which may count. The last has no export directory at all, and such a DLL is still
    // readable.
    const std::vector<Case> cases{
        {{"Helper", "InitializeAddin", "UnInitializeAddin"}, true, true},
        {{"UnInitializeAddin"}, false, true},
        {{"InitializeAddinEx", "initializeaddin", "UninitializeAddin", "_InitializeAddin"}, false, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.exports));
        PeLayout layout;
        layout.exports = c.exports;
        const ModuleFacts facts = ParsePeModule(BuildPe(layout), kPeMachineX64);
        ASSERT_TRUE(facts.readable) << facts.error;
        EXPECT_EQ(facts.exportsInitialize, c.initialize);
        EXPECT_EQ(facts.exportsUninitialize, c.uninitialize);
    }
}

TEST(PeReaderTest, ListsImportsThenDelayLoadImportsInFileOrder)
{
    for (const bool byAddress : {false, true}) {
        SCOPED_TRACE(byAddress ? "delay-load names by address" : "delay-load names by offset");
        PeLayout layout;
        layout.imports = {"KERNEL32.dll", "libZantOne.dll"};
        layout.delayImports = {"ZantLater.dll", "ZantLatest.dll"};
        layout.delayByAddress = byAddress;
        // With this base the sum fits in 32 bits. The names of the two imports fill 13 and 15
        // bytes, so the first delay-load name has the offset 0x131C and is stored as 0x1000131C.
        layout.imageBase = byAddress ? 0x10000000u : layout.imageBase;  // addresses of 32 bits
        const ModuleFacts facts = ParsePeModule(BuildPe(layout), kPeMachineX64);
        ASSERT_TRUE(facts.readable) << facts.error;
        // Pairs the name with the delay-load flag, so that one comparison checks names, flags and
        // order together.
        std::vector<std::pair<std::string, bool>> needs;
        for (const auto& need : facts.needs) {
            needs.emplace_back(need.name, need.delayLoad);
        }
        const std::vector<std::pair<std::string, bool>> expected{
            {"KERNEL32.dll", false}, {"libZantOne.dll", false}, {"ZantLater.dll", true}, {"ZantLatest.dll", true}};
        EXPECT_EQ(needs, expected);
    }
}

TEST(PeReaderTest, RefusesWhatIsNoDllOfThisMachineOrIsDamaged)
{
    PeLayout withTables;
    withTables.exports = {"InitializeAddin"};
    withTables.imports = {"KERNEL32.dll"};
    const std::string good = BuildPe(withTables);
    // Changes a copy, so each damaged case differs from the readable image in one respect and the
    // cases do not affect one another.
    const auto modified = [&](auto change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    PeLayout x86 = withTables;
    // Only the machine field differs; the rest stays a 64-bit image, so the message must come from
    // that field.
    x86.machine = 0x014C;
    PeLayout executable = withTables;
    // The default characteristics without 0x2000, the bit that marks a DLL; the bit for an
    // executable image stays set. With neither bit, as in the next layout, the file is taken for
    // an object file.
    executable.characteristics = 0x0022;
    PeLayout object = withTables;
    object.characteristics = 0;
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    // The cuts hit known places: 0x300 bytes keep the headers whole and 0x100 of the section's
    // 0x400 bytes, while the section table is cut 10 bytes into its 40-byte header. The import
    // table is moved to 10 bytes before the end of the section, less than one 20-byte descriptor.
    const std::vector<Case> cases{
        {"another machine", BuildPe(x86), "a PE file for another machine (x86, expected x64)"},
        {"an executable", BuildPe(executable), "an executable, not a DLL"},
        {"an object file", BuildPe(object), "an object file, not a DLL"},
        {"no MZ", "ELF and more", "not a PE file (no MZ signature)"},
        {"a short DOS header", "MZ", "a truncated or damaged PE file (its DOS header is incomplete)"},
        {"no PE header", modified([](std::string& b) { Put32(b, 0x3C, 0x7FFFFFF0); }),
         "not a PE file (a DOS header without a PE header)"},
        {"no PE signature", modified([](std::string& b) { b[0x41] = 'X'; }), "not a PE file (no PE signature)"},
        {"cut inside its section", good.substr(0, kHeadersSize + 0x100),
         "a truncated or damaged PE file (a section lies beyond the end of the file)"},
        {"cut inside its section table", good.substr(0, kSectionTable + 10),
         "a truncated or damaged PE file (its section table lies beyond the end of the file)"},
        {"export names outside every section", modified([](std::string& b) { Put32(b, kHeadersSize + 32, 0x9000); }),
         "a truncated or damaged PE file (its export names lie outside the file)"},
        {"an export name that never ends",
         modified([](std::string& b) {
             // Fills the section's last 0x100 bytes, which are also the file's last, so no
             // terminating zero is left after the start of the name.
             b.replace(b.size() - 0x100, 0x100, std::string(0x100, 'x'));
             // Points the first entry of the name array at the filled part, address 0x1300. The
             // search for the end of the name then runs to the end of the section.
             Put32(b, kHeadersSize + 0x40, kSectionRva + kSectionSize - 0x100);
         }),
         "a truncated or damaged PE file (an export name lies outside the file)"},
        {"an import table running past its section",
         modified([](std::string& b) { Put32(b, kOptional + 112 + 8, kSectionRva + kSectionSize - 10); }),
         "a truncated or damaged PE file (its import table lies outside the file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModuleFacts facts = ParsePeModule(c.bytes, kPeMachineX64);
        EXPECT_FALSE(facts.readable);
        EXPECT_EQ(facts.error, c.error);
    }
}

// A DLL of about 70 KB whose `sections` sections all map the one block of `descriptors` import
// descriptors at consecutive addresses, so that the table seems to run on through all of them;
// the last section's block has the terminating descriptor after it. Every descriptor names one of
// two DLLs and imports one name from it; names and name tables lie in the headers.
std::string BuildRepeatedImports(std::uint32_t sections, std::uint32_t descriptors)
{
    // Twenty bytes per descriptor, so 1,000 of them make a block of 20,000 bytes, stored in the
    // file just once.
    const std::uint32_t block = descriptors * 20;
    const std::size_t names = kSectionTable + sections * 40ull;
    // Leaves 0x100 bytes for names after the section table and rounds up to a multiple of 0x200.
    // With 1,200 sections the names start at 48,328 and the headers end at 48,640; block and
    // terminator bring the file to 68,660 bytes.
    const std::uint32_t headers = static_cast<std::uint32_t>((names + 0x100 + 0x1FF) & ~std::size_t{0x1FF});
    // The 20 extra bytes stay zero and form the descriptor that ends the table.
    std::string bytes(headers + block + 20, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(bytes, 0x3C, 0x40);
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    Put16(bytes, 0x44, kPeMachineX64);
    Put16(bytes, 0x46, sections);
    Put16(bytes, 0x54, 0xF0);
    Put16(bytes, 0x56, 0x2022);
    Put16(bytes, kOptional, 0x20B);
    Put64(bytes, kOptional + 24, 0x180000000ull);
    Put32(bytes, kOptional + 60, headers);
    Put32(bytes, kOptional + 108, 16);
    const std::uint32_t firstRva = 0x100000;
    Put32(bytes, kOptional + 112 + 8, firstRva);
    // States the size of a single block, although the descriptors seem to go on through all the
    // sections; the table's real end is the zeroed descriptor.
    Put32(bytes, kOptional + 112 + 12, block);
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::size_t header = kSectionTable + i * 40ull;
        // Only the last section is 20 bytes longer and so takes in the terminator. In the others
        // the next address belongs to the following section, where the same descriptors begin
        // again.
        const std::uint32_t size = i + 1 == sections ? block + 20 : block;
        Put32(bytes, header + 8, size);
        // Blocks follow each other without a gap: with 20,000 bytes each, the second starts at
        // 0x104E20. The file offset written below is the same for them all.
        Put32(bytes, header + 12, firstRva + i * block);
        Put32(bytes, header + 16, size);
        Put32(bytes, header + 20, headers);
    }
    // In the headers: the two DLL names, two hint/name entries and a name table for each.
    const auto at = [&](std::size_t offset) { return static_cast<std::uint32_t>(names + offset); };
    bytes.replace(at(0), 15, "ZantTestOne.dll");
    bytes.replace(at(16), 15, "ZantTestTwo.dll");
    // A hint of two bytes comes before each imported name, so the entry starts at 32 and its text
    // at 34.
    bytes.replace(at(34), 3, "One");
    bytes.replace(at(42), 3, "Two");
    // A name table entry is eight bytes wide; the zeros left after each one end its table.
    Put64(bytes, at(64), at(32));
    Put64(bytes, at(80), at(40));
    for (std::uint32_t i = 0; i < descriptors; ++i) {
        const std::size_t descriptor = headers + i * 20ull;
        // Even descriptors take the first DLL with its table and odd ones the second, so
        // neighbours differ and repeats are not merely adjacent.
        Put32(bytes, descriptor, at(i % 2 == 0 ? 64 : 80));
        Put32(bytes, descriptor + 12, at(i % 2 == 0 ? 0 : 16));
        Put32(bytes, descriptor + 16, at(i % 2 == 0 ? 64 : 80));
    }
    return bytes;
}

TEST(PeReaderTest, SectionsMappingOneBlockOfImportsGiveEachNeedOnce)
{
    // 1,200 sections of 1,000 descriptors seem a table of 1.2 million entries: past the reader's
    // limit, and refused with few needs kept; 50 sections end within it, and the two DLLs and
    // their two names count once each.
    struct Case {
        std::uint32_t sections;
        bool readable;
    };
    // The smaller case has 50,000 descriptors, which is under the 65,536 that the error message
    // gives as the limit.
    for (const Case& c : {Case{1200, false}, Case{50, true}}) {
        SCOPED_TRACE(c.sections);
        const std::string bytes = BuildRepeatedImports(c.sections, 1000);
        // Keeps the point of the test: a small file is enough to suggest a huge table, so the work
        // cannot be bounded by the file's size.
        EXPECT_LT(bytes.size(), 72u * 1024u);
        const ModuleFacts facts = ParsePeModule(bytes, kPeMachineX64);
        EXPECT_EQ(facts.readable, c.readable) << facts.error;
        if (!c.readable) {
            EXPECT_EQ(facts.error, "a truncated or damaged PE file (its import table does not end within 65536 entries)");
            // Even a refused module must not have gathered one need per descriptor walked; the two
            // distinct DLLs are the most it may hold.
            EXPECT_LE(facts.needs.size(), 2u);
            continue;
        }
        std::vector<std::string> needs;
        for (const auto& need : facts.needs) {
            needs.push_back(need.name);
        }
        // Duplicates are dropped while the order of first appearance stays.
        EXPECT_EQ(needs, (std::vector<std::string>{"ZantTestOne.dll", "ZantTestTwo.dll"}));
        std::vector<std::pair<std::string, std::string>> imports;
        for (const auto& need : facts.symbolNeeds) {
            imports.emplace_back(std::string(need.library), std::string(need.name));
        }
        EXPECT_EQ(imports, (std::vector<std::pair<std::string, std::string>>{{"ZantTestOne.dll", "One"},
                                                                            {"ZantTestTwo.dll", "Two"}}));
    }
}

// A DLL whose `descriptors` import descriptors all share one name table of `entries` imports by
// ordinal, in one section after the descriptors.
std::string BuildSharedOrdinalTable(std::uint32_t descriptors, std::uint32_t entries)
{
    // The descriptors begin the section and the DLL name lies at 0xF00. For 100 descriptors and
    // the terminator that is 2,020 bytes, well short of the name, which itself ends before this
    // table.
    const std::uint32_t table = 0x1000;
    // One more entry of eight zero bytes ends the table.
    const std::uint32_t size = table + (entries + 1) * 8;
    std::string bytes(kHeadersSize + size, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(bytes, 0x3C, 0x40);
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    Put16(bytes, 0x44, kPeMachineX64);
    Put16(bytes, 0x46, 1);
    Put16(bytes, 0x54, 0xF0);
    Put16(bytes, 0x56, 0x2022);
    Put16(bytes, kOptional, 0x20B);
    Put64(bytes, kOptional + 24, 0x180000000ull);
    Put32(bytes, kOptional + 60, kHeadersSize);
    Put32(bytes, kOptional + 108, 16);
    Put32(bytes, kOptional + 112 + 8, kSectionRva);
    Put32(bytes, kOptional + 112 + 12, (descriptors + 1) * 20);
    Put32(bytes, kSectionTable + 8, size);
    Put32(bytes, kSectionTable + 12, kSectionRva);
    Put32(bytes, kSectionTable + 16, size);
    Put32(bytes, kSectionTable + 20, kHeadersSize);
    bytes.replace(kHeadersSize + 0xF00, 15, "ZantTestOne.dll");
    for (std::uint32_t i = 0; i < descriptors; ++i) {
        // All the descriptors point at the same table, so the entries to walk multiply while the
        // file grows by 20 bytes for each descriptor.
        Put32(bytes, kHeadersSize + i * 20, kSectionRva + table);
        Put32(bytes, kHeadersSize + i * 20 + 12, kSectionRva + 0xF00);
        Put32(bytes, kHeadersSize + i * 20 + 16, kSectionRva + table);
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        // The top bit marks an import by ordinal, with the number in the low 16 bits. Counting
        // from 1 to 65,535 fits that field exactly.
        Put64(bytes, kHeadersSize + table + i * 8ull, (1ull << 63) | (i + 1));
    }
    return bytes;
}

TEST(PeReaderTest, DescriptorsSharingOneLongNameTableAreBounded)
{
    // 100 descriptors over one table of 65,535 ordinals are 6.5 million entries to walk: past the
    // reader's limit of a million for a module. Ten of them stay within it.
    struct Case {
        std::uint32_t descriptors;
        bool readable;
    };
    for (const Case& c : {Case{100, false}, Case{10, true}}) {
        SCOPED_TRACE(c.descriptors);
        // Ten descriptors make 655,350 entries, below the limit of 1,048,576 in the message. One
        // table alone stays just under 65,536 entries, so it is the total that decides.
        const ModuleFacts facts = ParsePeModule(BuildSharedOrdinalTable(c.descriptors, 65535), kPeMachineX64);
        EXPECT_EQ(facts.readable, c.readable) << facts.error;
        EXPECT_EQ(facts.error, c.readable ? std::string()
                                          : "a truncated or damaged PE file (its import tables name more than 1048576 imports)");
        // The same DLL is named by all the descriptors and counts once, also when the module is
        // refused.
        EXPECT_EQ(facts.needs.size(), 1u);
        EXPECT_TRUE(facts.symbolNeeds.empty());  // imports by ordinal carry no name to check
    }
}

#ifdef _WIN32
TEST(PeReaderTest, WalkReportsAMissingDelayLoadLibraryApartFromTheOthers)
{
    // The image exists only as a file to be inspected. Its names mix a system library, an API set,
    // the recorder in capitals and two libraries that do not exist, one of each kind of import.
    PeLayout layout;
    layout.exports = {"InitializeAddin", "UnInitializeAddin"};
    layout.imports = {"KERNEL32.dll", "api-ms-win-crt-runtime-l1-1-0.dll", "LIBZANTTESTRECORDER.DLL", "ZantTestNowhere.dll"};
    layout.delayImports = {"ZantTestNowhereLater.dll", "kernel32.DLL"};
    const zant::test::TempTree tree;
    const zant::tool::ModuleReport report = zant::tool::InspectModule(tree.WriteBytes("Made.dll", BuildPe(layout)));
    ASSERT_TRUE(report.readable) << report.error;
    EXPECT_TRUE(report.exportsInitialize);
    EXPECT_TRUE(report.exportsUninitialize);
    // Four imports and then two delay-load imports, in the order of the file; the indexes below
    // rely on this.
    ASSERT_EQ(report.needed.size(), 6u);
    // Names are the module's own spelling; the search ignores their case, and API sets need no file.
    EXPECT_EQ(report.needed[1].foundAt, L"api-ms-win-crt-runtime-l1-1-0.dll");
    EXPECT_TRUE(zant::test::SameFile(zant::test::Native(report.needed[2].foundAt),
                                     zant::test::Native(zant::test::ExecutableDirectory()) / zant::test::kRecorderLibrary));
    EXPECT_EQ(report.needed[5].name, "kernel32.DLL");
    EXPECT_TRUE(report.needed[5].delayLoad);
    // The system library is listed twice, once per kind of import and in different capitals. Both
    // entries stay and must lead to the same file.
    EXPECT_EQ(report.needed[5].foundAt, report.needed[0].foundAt);
    // Without this, the comparison above would also hold if neither entry had been found.
    EXPECT_FALSE(report.needed[0].foundAt.empty());
    // Both kinds of missing library share one list, ordinary imports first, and the flag tells
    // them apart.
    ASSERT_EQ(report.missing.size(), 2u);
    EXPECT_EQ(report.missing[0].name, "ZantTestNowhere.dll");
    EXPECT_FALSE(report.missing[0].delayLoad);
    EXPECT_EQ(report.missing[1].name, "ZantTestNowhereLater.dll");
    EXPECT_TRUE(report.missing[1].delayLoad);
}
#endif

}  // namespace
