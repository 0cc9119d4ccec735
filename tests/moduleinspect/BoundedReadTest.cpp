// Tests that reading a module takes only the parts the loader reads, bounded by the file: files
// made hostile from the build's own modules read as the modules they were made from.
#include "ModuleInspectTest.h"
#include "zant/os/OsLayer.h"
#include "zant/test/Files.h"
#include "zant/tool/ModuleInspector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zant::test::Native;
using zant::tool::InspectModule;
using zant::tool::ModuleReport;

// What a report says, in one comparable text.
std::string Summary(const ModuleReport& report)
{
    std::string text = std::string(report.readable ? "readable" : "unreadable: " + report.error) +
                       (report.exportsInitialize ? " init" : "") + (report.exportsUninitialize ? " uninit" : "") +
                       "\nneeds:";
    for (const auto& library : report.needed) {
        text += " " + library.name + (library.foundAt.empty() ? "(missing)" : "") + (library.error.empty() ? "" : "(unusable)");
    }
    text += "\nundefined:";
    for (const auto& symbol : report.undefinedSymbols) {
        text += " " + symbol.name;
    }
    return text;
}

#ifndef _WIN32
std::string Bytes(const std::wstring& path)
{
    std::ifstream in(Native(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename T>
T Field(const std::string& bytes, std::size_t offset)
{
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void SetField(std::string& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(BoundedReadTest, SectionHeadersThatAllPointAtOneTableReadAsTheModule)
{
    // A 4 MB module whose 64,000 section headers are copies of its dynamic symbol table's and
    // its dynamic section's: a reader that reads each section's entries holds headers x entries.
    // The loader reads no section header; neither does the inspector.
    const std::wstring original = zant::test::ModulePath(L"Unresolved");
    std::string bytes = Bytes(original);
    ASSERT_EQ(bytes.compare(0, 5, "\x7f" "ELF\x02"), 0);  // a 64-bit ELF file, as the Linux build makes
    const auto sectionTable = Field<std::uint64_t>(bytes, 0x28);
    const auto sectionCount = Field<std::uint16_t>(bytes, 0x3C);
    std::vector<std::string> copies;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::string header = bytes.substr(static_cast<std::size_t>(sectionTable + i * 64ull), 64);
        const auto type = Field<std::uint32_t>(header, 4);
        if (type == 11 || type == 6) {  // SHT_DYNSYM, SHT_DYNAMIC
            copies.push_back(header);
        }
    }
    ASSERT_EQ(copies.size(), 2u);
    bytes.resize((bytes.size() + 7) & ~std::size_t{7});
    const std::uint64_t table = bytes.size();
    const std::uint16_t count = 64000;
    bytes.reserve(bytes.size() + count * 64ull);
    for (std::uint16_t i = 0; i < count; ++i) {
        bytes += copies[i % 2];
    }
    SetField<std::uint64_t>(bytes, 0x28, table);
    SetField<std::uint16_t>(bytes, 0x3C, count);
    SetField<std::uint16_t>(bytes, 0x3E, 0);
    ASSERT_GT(bytes.size(), 4u * 1000u * 1000u);

    // Beside it the library its RUNPATH ($ORIGIN) finds beside the original.
    const zant::test::TempTree tree;
    const std::wstring hostile = tree.WriteBytes("hostile.so", bytes);
    tree.WriteBytes(zant::test::kRecorderLibrary,
                    Bytes(zant::os::FromNativePath(Native(zant::test::ExecutableDirectory()) / zant::test::kRecorderLibrary)));
    const ModuleReport expected = InspectModule(original);
    ASSERT_TRUE(expected.readable) << expected.error;
    EXPECT_EQ(Summary(InspectModule(hostile)), Summary(expected));
}
#endif

TEST(BoundedReadTest, AHugeSparseModuleReadsAsTheModule)
{
    // The module followed by zeros up to 40 GiB, on disk only where the module is: nothing reads
    // the file whole.
    const zant::test::TempTree tree;
    const std::wstring copy = tree.CopyModule(L"A", "huge/" + Native(zant::test::ModuleName(L"A")).string());
    const ModuleReport expected = InspectModule(copy);
    ASSERT_TRUE(expected.readable) << expected.error;
    std::error_code error;
    fs::resize_file(Native(copy), 40ull << 30, error);
    if (error || fs::file_size(Native(copy), error) != 40ull << 30) {
        GTEST_SKIP() << "the file system refuses a sparse file of 40 GiB: " << error.message();
    }
    EXPECT_EQ(Summary(InspectModule(copy)), Summary(expected));
    fs::resize_file(Native(copy), 0, error);
}

}  // namespace
