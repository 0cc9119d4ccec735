// Tests of the module inspector against the test add-in modules and libraries the build makes.
#include "ModuleInspectTest.h"
#include "zant/platform/internal/Environment.h"
#ifndef _WIN32
#include "ElfSearch.h"
#endif
#include "zant/os/OsLayer.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"
#include "zant/tool/ModuleInspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zant::test::AbsentDirectory;
using zant::test::kAbsentLibrary;
using zant::test::kNeedsAbsentLibrary;
using zant::test::kRecorderLibrary;
using zant::test::Native;
using zant::test::SameFile;
using zant::tool::InspectModule;
using zant::tool::ModuleReport;
using zant::tool::NeededLibrary;
using zant::tool::UndefinedSymbol;

#ifdef _WIN32
// An ordinary constant rather than the preprocessor picks most expectations, so the expressions
// for both platforms are compiled on each of them. Tests that need the ELF search header or the
// GNU C library stay behind the preprocessor.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The comparison is exact, case included, and the first match wins. The result points into the
// vector passed in, so it may be used only while that report lives unchanged. Null means that no
// entry has the name, which tests either assert against before dereferencing or expect as the
// outcome.
const NeededLibrary* Find(const std::vector<NeededLibrary>& libraries, const std::string& name)
{
    const auto it = std::find_if(libraries.begin(), libraries.end(),
                                 [&](const NeededLibrary& library) { return library.name == name; });
    return it == libraries.end() ? nullptr : &*it;
}

// Keeps the report's order and leaves out paths and chains, so that a list can be compared in one
// expectation or printed when one fails.
std::vector<std::string> Names(const std::vector<NeededLibrary>& libraries)
{
    std::vector<std::string> names;
    for (const NeededLibrary& library : libraries) {
        names.push_back(library.name);
    }
    return names;
}

// Takes the name as the symbol table spells it, not the readable form, so a C++ symbol would show
// up here mangled.
std::vector<std::string> SymbolNames(const std::vector<UndefinedSymbol>& symbols)
{
    std::vector<std::string> names;
    for (const UndefinedSymbol& symbol : symbols) {
        names.push_back(symbol.name);
    }
    return names;
}

// Binary mode keeps Windows from translating line ends, which would shift the offsets that tests
// patch and cut at. A file that cannot be opened yields an empty string, not an error.
std::string Bytes(const std::wstring& path)
{
    std::ifstream in(Native(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets an environment variable for the scope, and puts back what it was.
class ScopedVariable {
public:
    ScopedVariable(std::wstring name, const std::wstring& value)
        : m_name(std::move(name)), m_previous(zant::os::ReadEnvironmentVariable(m_name))
    {
        zant::os::WriteEnvironmentVariable(m_name, value);
    }
    ~ScopedVariable()
    {
        if (m_previous.empty()) {
            zant::test::RemoveEnvironmentVariable(m_name);
        } else {
            zant::os::WriteEnvironmentVariable(m_name, m_previous);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Must stay declared before the saved value, whose initializer uses it.
    std::wstring m_name;
    std::wstring m_previous;
};

// Puts a directory first on the variable the loader searches, and takes it off again.
class SearchPathEntry : public ScopedVariable {
public:
    explicit SearchPathEntry(const fs::path& directory) : ScopedVariable(kName, Prepended(directory)) {}

private:
    static constexpr const wchar_t* kName = kWindows ? L"Path" : L"LD_LIBRARY_PATH";
    static std::wstring Prepended(const fs::path& directory)
    {
        const std::wstring previous = zant::os::ReadEnvironmentVariable(kName);
        const std::wstring entry = zant::os::FromNativePath(directory);
        return previous.empty() ? entry : entry + zant::os::PathListSeparator() + previous;
    }
};

TEST(ModuleInspectorTest, ReportsTheEntryPointsAModuleExports)
{
    struct Case {
        const wchar_t* module;
        bool initialize;
        bool uninitialize;
    };
    // The three modules cover both entry points, the second alone and the first alone, so a mix-up
    // of the two flags fails at least one case.
    for (const Case& c : {Case{L"A", true, true}, Case{L"NoInit", false, true}, Case{L"NoUninit", true, false}}) {
        SCOPED_TRACE(zant::os::ToNativePath(c.module).string());
        const ModuleReport report = InspectModule(zant::test::ModulePath(c.module));
        // Stops the test here when the module cannot be read, as the flags and lists below would
        // then say nothing about it.
        ASSERT_TRUE(report.readable) << report.error;
        EXPECT_TRUE(report.error.empty());
        EXPECT_EQ(report.exportsInitialize, c.initialize);
        EXPECT_EQ(report.exportsUninitialize, c.uninitialize);
        // Everything these modules need is found: the recorder beside them, the rest in the system.
        EXPECT_TRUE(report.missing.empty()) << ::testing::PrintToString(Names(report.missing));
        const NeededLibrary* recorder = Find(report.needed, kRecorderLibrary);
        ASSERT_NE(recorder, nullptr) << ::testing::PrintToString(Names(report.needed));
        // Compares the files and not the spelling of the paths, since the build directory may be
        // reached through a link.
        EXPECT_TRUE(SameFile(Native(recorder->foundAt), Native(zant::test::ExecutableDirectory()) / kRecorderLibrary))
            << Native(recorder->foundAt).string();
        // All needs listed for a module are its direct ones, hence the empty chains; none of these
        // modules asks for a library by delay loading.
        for (const NeededLibrary& library : report.needed) {
            EXPECT_FALSE(library.foundAt.empty()) << library.name;
            EXPECT_TRUE(library.chain.empty()) << library.name;
            EXPECT_FALSE(library.delayLoad) << library.name;
        }
    }
}

TEST(ModuleInspectorTest, NamesADirectNeedThatCannotBeFound)
{
    const ModuleReport report = InspectModule(zant::test::ModulePath(L"MissingLibrary"));
    // A need that cannot be found does not make the module unreadable: its own tables are intact,
    // so the entry points are still reported.
    ASSERT_TRUE(report.readable) << report.error;
    EXPECT_TRUE(report.exportsInitialize);
    EXPECT_TRUE(report.exportsUninitialize);
    // The library stays in the list of needs even when the search fails, and the empty path is
    // what marks it there. The same need is expected again in the missing list.
    const NeededLibrary* absent = Find(report.needed, kAbsentLibrary);
    ASSERT_NE(absent, nullptr) << ::testing::PrintToString(Names(report.needed));
    EXPECT_TRUE(absent->foundAt.empty());
    // Built without a search path of its own, the module finds the recorder beside it only on
    // Windows, where the executable's directory is searched.
    const std::vector<std::string> expected =
        kWindows ? std::vector<std::string>{kAbsentLibrary} : std::vector<std::string>{kAbsentLibrary, kRecorderLibrary};
    std::vector<std::string> missing = Names(report.missing);
    // Sorting frees the comparison from the order in which the walk meets the libraries. The
    // expected list is not sorted, so it has to be written in sorted order, with the absent
    // library first.
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(missing, expected);
    // Both names are needed by the module itself, so there is no library in between for a chain to
    // record.
    for (const NeededLibrary& library : report.missing) {
        EXPECT_TRUE(library.chain.empty()) << library.name;
        EXPECT_TRUE(library.foundAt.empty()) << library.name;
    }
}

TEST(ModuleInspectorTest, NamesALibraryMissingFurtherDownWithItsChain)
{
    const ModuleReport report = InspectModule(zant::test::ModulePath(L"DeepMissingLibrary"));
    ASSERT_TRUE(report.readable) << report.error;
    // The direct need is found beside the executable; the failure lies one step below it. This
    // separates a library that is present but lacks a dependency from one that is absent itself.
    const NeededLibrary* needsAbsent = Find(report.needed, kNeedsAbsentLibrary);
    ASSERT_NE(needsAbsent, nullptr) << ::testing::PrintToString(Names(report.needed));
    EXPECT_TRUE(SameFile(Native(needsAbsent->foundAt), Native(zant::test::ExecutableDirectory()) / kNeedsAbsentLibrary));
    // The list of needs holds the module's direct needs, so a library reached through another one
    // must not appear in it. It shows up in the missing list alone.
    EXPECT_EQ(Find(report.needed, kAbsentLibrary), nullptr);
    ASSERT_EQ(report.missing.size(), 1u) << ::testing::PrintToString(Names(report.missing));
    EXPECT_EQ(report.missing[0].name, kAbsentLibrary);
    // The chain names the libraries that lead from the module to the missing one, without either
    // end. Here the module needs one library, which needs the absent one, so the chain has a
    // single element.
    EXPECT_EQ(report.missing[0].chain, std::vector<std::string>{kNeedsAbsentLibrary});
    EXPECT_TRUE(report.missing[0].foundAt.empty());
}

TEST(ModuleInspectorTest, FindsWhatTheSearchPathVariableNames)
{
    // Has to exist before the first inspection and lasts until the end of the test, so that all
    // the reports below are made with the directory on the search path.
    const SearchPathEntry entry(AbsentDirectory());
    for (const wchar_t* module : {L"MissingLibrary", L"DeepMissingLibrary"}) {
        SCOPED_TRACE(zant::os::ToNativePath(module).string());
        const ModuleReport report = InspectModule(zant::test::ModulePath(module));
        ASSERT_TRUE(report.readable) << report.error;
        // Asks about this one library instead of expecting nothing to be missing: on Linux the
        // first module has no search path of its own and may still lack the recorder.
        EXPECT_EQ(Find(report.missing, kAbsentLibrary), nullptr) << ::testing::PrintToString(Names(report.missing));
    }
    // The path found can be checked on this module because it needs the library directly. For the
    // other module the library is an indirect need, which the list of needs leaves out.
    const ModuleReport report = InspectModule(zant::test::ModulePath(L"MissingLibrary"));
    const NeededLibrary* absent = Find(report.needed, kAbsentLibrary);
    ASSERT_NE(absent, nullptr);
    EXPECT_TRUE(SameFile(Native(absent->foundAt), AbsentDirectory() / kAbsentLibrary)) << Native(absent->foundAt).string();
}

// Makes a directory the current one for the scope.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const fs::path& directory) : m_previous(fs::current_path())
    {
        fs::current_path(directory);
    }
    ~ScopedCurrentDirectory()
    {
        std::error_code ignored;
        fs::current_path(m_previous, ignored);
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    fs::path m_previous;
};

// Where the manager's load on Windows finds a library its module needs, and so where check looks:
// the module's directory, the host executable's, each fully qualified directory of "Path" as the
// load finds it ("Teigha" beside the executable, then the host's), the system directory; never a
// relative directory of "Path", the Windows directory or its 16-bit system directory.
TEST(ModuleInspectorTest, WindowsLibrariesAreSearchedForAsTheManagersLoadSearches)
{
    if (!kWindows) {
        GTEST_SKIP() << "the search order of LoadLibraryExW";
    }
    struct Case {
        const char* name;
        std::vector<std::string> copies;  // directories under the tree holding the library
        std::string foundIn;              // the one it is found in; empty: not found
    };
    const Case cases[] = {
        {"module's directory before the executable's", {"module", "host"}, "module"},
        {"executable's directory", {"host"}, "host"},
        {"Teigha before the host's Path", {"host/Teigha", "onpath"}, "host/Teigha"},
        {"a fully qualified directory of Path", {"onpath"}, "onpath"},
        {"a relative directory of Path", {"relative"}, ""},
        {"the system directory", {"windows/System32"}, "windows/System32"},
        {"the Windows directory", {"windows"}, ""},
        {"the 16-bit system directory", {"windows/System"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zant::test::TempTree tree;
        const std::wstring module =
            tree.CopyModule(L"MissingLibrary", "module/" + Native(zant::test::ModuleName(L"MissingLibrary")).string());
        const std::string bytes = Bytes(zant::os::FromNativePath(AbsentDirectory() / kAbsentLibrary));
        for (const std::string& directory : c.copies) {
            tree.WriteBytes(directory + "/" + kAbsentLibrary, bytes);
        }
        // "relative" names the tree's directory of that name, the current directory.
        tree.MakeDirectory("relative");
        const ScopedCurrentDirectory current(Native(tree.Path()));
        const ScopedVariable path(L"Path", L"relative;" + tree.Path("onpath"));
        const ScopedVariable windows(L"SystemRoot", tree.Path("windows"));
        const ModuleReport report = InspectModule(module, {tree.Path("host/host.exe")});
        const NeededLibrary* absent = Find(report.needed, kAbsentLibrary);
        ASSERT_NE(absent, nullptr) << ::testing::PrintToString(Names(report.needed));
        if (c.foundIn.empty()) {
            EXPECT_TRUE(absent->foundAt.empty()) << Native(absent->foundAt).string();
            EXPECT_NE(Find(report.missing, kAbsentLibrary), nullptr);
        } else {
            EXPECT_TRUE(SameFile(Native(absent->foundAt), Native(tree.Path(c.foundIn)) / kAbsentLibrary))
                << Native(absent->foundAt).string();
        }
    }
}

TEST(ModuleInspectorTest, LibraryBesideACopiedModule)
{
    // Where each platform's loader looks for a library copied beside the module: Linux through the
    // module's own RUNPATH ($ORIGIN) only; Windows in the module's directory first, before the
    // executable's (the manager loads with LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR). A damaged copy found
    // there is taken, and unusable.
    enum class Where { Beside, Nowhere };
    struct Case {
        const wchar_t* module;
        fs::path library;
        bool truncated;
        Where where;
    };
    const fs::path executableDirectory = Native(zant::test::ExecutableDirectory());
    const fs::path recorder = executableDirectory / kRecorderLibrary;
    const fs::path absent = AbsentDirectory() / kAbsentLibrary;
    const std::vector<Case> cases{
        {L"A", recorder, false, Where::Beside},
        {L"MissingLibrary", absent, false, kWindows ? Where::Beside : Where::Nowhere},
        {kWindows ? L"MissingLibrary" : L"A", kWindows ? absent : recorder, true, Where::Beside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zant::os::ToNativePath(c.module).string() + (c.truncated ? ", truncated library" : ""));
        const zant::test::TempTree tree;
        const std::wstring module = tree.CopyModule(c.module, "copy/" + Native(zant::test::ModuleName(c.module)).string());
        const std::string bytes = Bytes(zant::os::FromNativePath(c.library));
        const fs::path copy = Native(tree.Path("copy")) / c.library.filename();
        tree.WriteBytes("copy/" + c.library.filename().string(), c.truncated ? zant::test::CutInsideSegments(bytes) : bytes);
        const ModuleReport report = InspectModule(module);
        ASSERT_TRUE(report.readable) << report.error;
        const NeededLibrary* library = Find(report.needed, c.library.filename().string());
        ASSERT_NE(library, nullptr) << ::testing::PrintToString(Names(report.needed));
        switch (c.where) {
        case Where::Beside:
            EXPECT_TRUE(SameFile(Native(library->foundAt), copy)) << Native(library->foundAt).string();
            break;
        case Where::Nowhere:
            EXPECT_TRUE(library->foundAt.empty()) << Native(library->foundAt).string();
            break;
        }
        EXPECT_EQ(Find(report.missing, library->name) != nullptr, c.where == Where::Nowhere);
        const NeededLibrary* unusable = Find(report.unusable, library->name);
        EXPECT_EQ(unusable != nullptr, c.truncated);
        EXPECT_EQ(report.unusable.size(), c.truncated ? 1u : 0u);
        if (c.truncated) {
            const std::string damaged = kWindows ? "a truncated or damaged PE file (" : "a truncated or damaged ELF file (";
            EXPECT_EQ(library->error.compare(0, damaged.size(), damaged), 0) << library->error;
            ASSERT_NE(unusable, nullptr);
            EXPECT_EQ(unusable->error, library->error);
            EXPECT_EQ(unusable->foundAt, library->foundAt);
        } else {
            EXPECT_TRUE(library->error.empty()) << library->error;
        }
    }
}

TEST(ModuleInspectorTest, FilesThatAreNoModulesOfThisPlatform)
{
    const zant::test::TempTree tree;
    const std::string module = Bytes(zant::test::ModulePath(L"A"));
    // The patches and cuts below use fixed offsets, up to 1,024 bytes, so they need a real module.
    // An unreadable file would come back empty and is stopped here.
    ASSERT_GT(module.size(), 4096u);
    const std::string notAModule = kWindows ? "not a PE file (no MZ signature)" : "not an ELF file";
    // The same module built for another machine: its machine field patched.
    std::string otherMachine = module;
    if (kWindows) {
        // Joins the low two bytes of the offset at which the PE signature lies, low byte first:
        // 0xF0 and 0x01 would give 0x1F0. The casts to unsigned keep bytes of 0x80 and above from
        // being sign-extended.
        const std::size_t coff = static_cast<unsigned char>(module[0x3C]) | (static_cast<unsigned char>(module[0x3D]) << 8);
        // The machine field follows the four-byte signature. The two bytes make 0x014C, the code
        // for x86 that the expected message names.
        otherMachine[coff + 4] = '\x4C';
        otherMachine[coff + 5] = '\x01';
    } else {
        // The field is two bytes at offset 18 of the ELF header; 0xB7 is 183, the number that the
        // expected message shows.
        otherMachine[18] = '\xB7';  // EM_AARCH64, little-endian
        otherMachine[19] = '\x00';
    }
    // Gives each file the suffix of a real module, so that it is the content that decides the
    // outcome. It returns the path, which lets the table below write its files while it is being
    // built.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        return tree.WriteBytes(name + ZANT_TEST_MODULE_SUFFIX, bytes);
    };
    const std::string damaged = kWindows ? "a truncated or damaged PE file (" : "a truncated or damaged ELF file (";
    // The byte after the magic is 1, the 32-bit class. Seven bytes and 45 zeros make 52, the size
    // of a whole 32-bit ELF header, so the class is the ground for refusal and not the length. The
    // literal is split because the hex escape would otherwise take in the E.
    const std::string elf32 = std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(45, '\0');
    // Rows that leave out the last field ask for the exact message; the two cut modules set it,
    // since their message goes on with a reason that depends on where the cut fell.
    struct Case {
        const char* what;
        std::wstring path;
        std::string error;  // exact, or the start of it when `prefix`
        bool prefix = false;
    };
    const std::vector<Case> cases{
        {"a text file", write("notes", "InitializeAddin UnInitializeAddin\n"), notAModule},
        {"an empty file", write("empty", ""), notAModule},
        {"an executable", zant::os::GetExecutablePath(),
         kWindows ? "an executable, not a DLL" : "an executable, not a shared library"},
        {"a module cut inside its segments", write("half", zant::test::CutInsideSegments(module)), damaged, true},
        {"a module cut after its headers", write("cut", module.substr(0, 1024)), damaged, true},
        {"a module for another machine", write("arm", otherMachine),
         kWindows ? "a PE file for another machine (x86, expected x64)"
                  : "an ELF file for another machine (machine code 183, expected x86-64)"},
        {"a 32-bit library", write("old", elf32),
         kWindows ? notAModule : "an ELF file of another class (32-bit, expected 64-bit)"},
        {"a file that does not exist", tree.Path("nowhere" ZANT_TEST_MODULE_SUFFIX), "the file does not exist"},
        {"a directory", tree.MakeDirectory("folder" ZANT_TEST_MODULE_SUFFIX), "a directory, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModuleReport report = InspectModule(c.path);
        // A refused file must leave nothing half filled in: no entry point and no library. The
        // text file contains both entry point names as plain words, so a mere search of the bytes
        // would wrongly set the flags.
        EXPECT_FALSE(report.readable);
        if (c.prefix) {
            EXPECT_EQ(report.error.compare(0, c.error.size(), c.error), 0) << report.error;
        } else {
            EXPECT_EQ(report.error, c.error);
        }
        EXPECT_FALSE(report.exportsInitialize);
        EXPECT_FALSE(report.exportsUninitialize);
        EXPECT_TRUE(report.needed.empty());
        EXPECT_TRUE(report.missing.empty());
    }
}

TEST(ModuleInspectorTest, UndefinedSymbolsAreOnlyThoseNothingInTheScopeDefines)
{
    // The modules' references to the C and C++ run times carry versions, and some are weak
    // (__gmon_start__, the transactional-memory hooks): none of them may be reported. The
    // module's own libraries suffice without the host's, and the host's change nothing.
    struct Case {
        const wchar_t* module;
        bool processAsHost;
        std::vector<std::string> undefined;
    };
    // The first module is tried with and without a host, and the outcome has to be the same. The
    // modules added below for Linux include one with a symbol defined nowhere, which must be
    // reported in both settings.
    std::vector<Case> cases{{L"A", true, {}}, {L"A", false, {}}, {L"SchemaProbe", true, {}}};
    if (!kWindows) {
        cases.push_back({L"DeepRpath", true, {}});
        cases.push_back({L"Unresolved", true, {"ZantTestNowhereDefined"}});
        cases.push_back({L"Unresolved", false, {"ZantTestNowhereDefined"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(zant::os::ToNativePath(c.module).string() + (c.processAsHost ? ", this process as host" : ", no host"));
        const std::wstring path = zant::test::ModulePath(c.module);
        // Leaving out the second argument lets this process act as the host; an empty list means
        // that no host library takes part in the search for symbols.
        const ModuleReport report = c.processAsHost ? InspectModule(path) : InspectModule(path, {});
        ASSERT_TRUE(report.readable) << report.error;
        // Checked first, because an undefined symbol is telling only when all the libraries that
        // could define it were found.
        EXPECT_TRUE(report.missing.empty()) << ::testing::PrintToString(Names(report.missing));
        EXPECT_EQ(SymbolNames(report.undefinedSymbols), c.undefined);
        for (const UndefinedSymbol& symbol : report.undefinedSymbols) {
            // The loop has work to do only in the cases that expect a symbol. That symbol is the
            // module's own reference, so it has no chain, and it asks for no version.
            EXPECT_EQ(symbol.readable, symbol.name);  // a C name stays as it is
            EXPECT_TRUE(symbol.version.empty());
            EXPECT_TRUE(symbol.chain.empty());
        }
        EXPECT_TRUE(report.missingVersions.empty());
    }
}

TEST(ModuleInspectorTest, ALibraryThatLacksWhatTheModuleTakesFromIt)
{
    // The library the module needs, replaced beside a copy of it by another library under the
    // same name: found and usable, but without the symbols the module takes from it. Linux:
    // the recorder's C++ functions, demangled; Windows: the absent library's C function, which
    // the import names the DLL of.
    const zant::test::TempTree tree;
    const wchar_t* name = kWindows ? L"MissingLibrary" : L"A";
    const std::string replaced = kWindows ? kAbsentLibrary : kRecorderLibrary;
    const fs::path executableDirectory = Native(zant::test::ExecutableDirectory());
    const fs::path impostor = kWindows ? executableDirectory / kRecorderLibrary : AbsentDirectory() / kAbsentLibrary;
    const std::wstring module = tree.CopyModule(name, "copy/" + Native(zant::test::ModuleName(name)).string());
    // The other library's bytes go under the expected name, so the search by name succeeds and the
    // difference shows only once symbols are looked up.
    tree.WriteBytes("copy/" + replaced, Bytes(zant::os::FromNativePath(impostor)));

    const ModuleReport report = InspectModule(module);
    ASSERT_TRUE(report.readable) << report.error;
    EXPECT_TRUE(report.missing.empty()) << ::testing::PrintToString(Names(report.missing));
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_FALSE(report.undefinedSymbols.empty());
    for (const UndefinedSymbol& symbol : report.undefinedSymbols) {
        SCOPED_TRACE(symbol.name);
        EXPECT_TRUE(symbol.chain.empty());
        EXPECT_FALSE(symbol.delayLoad);
        if (kWindows) {
            EXPECT_EQ(symbol.name, "ZantTestAbsentValue");
            // A PE import is tied to the DLL it names, so the report can say which library lacks
            // it. An ELF reference without a version names no library, hence the empty field on
            // Linux.
            EXPECT_EQ(symbol.library, replaced);
        } else {
            // Every symbol the module takes from the recorder is in zant::test, mangled as such.
            const std::string mangled = "_ZN4zant4test";
            // The mangled prefix is the same scope in encoded form: N opens a nested name and each
            // 4 is the length of the word after it, zant and then test.
            const std::string readable = "zant::test::";
            EXPECT_EQ(symbol.name.compare(0, mangled.size(), mangled), 0);
            EXPECT_EQ(symbol.readable.compare(0, readable.size(), readable), 0) << symbol.readable;
            // The parenthesis starts a parameter list, which shows that the whole function
            // signature was made readable and not just its scope.
            EXPECT_NE(symbol.readable.find('('), std::string::npos) << symbol.readable;
            EXPECT_TRUE(symbol.library.empty());
        }
    }
    if (!kWindows) {
        // A host that has loaded a library of that name lends it: no search, nothing undefined.
        const fs::path recorder = executableDirectory / kRecorderLibrary;
        // The impostor still lies beside the module, and its copy is the one found without this
        // host. Passing the real recorder as a host library must override it, both for the path
        // reported and for the symbols.
        const ModuleReport hosted = InspectModule(module, {zant::os::FromNativePath(recorder)});
        const NeededLibrary* library = Find(hosted.needed, kRecorderLibrary);
        ASSERT_NE(library, nullptr);
        EXPECT_TRUE(SameFile(Native(library->foundAt), recorder)) << Native(library->foundAt).string();
        EXPECT_TRUE(hosted.undefinedSymbols.empty()) << ::testing::PrintToString(SymbolNames(hosted.undefinedSymbols));
    }
}

#ifndef _WIN32
TEST(ModuleInspectorTest, AVersionTheLibraryDoesNotDefine)
{
    // The module's requirement of the C library's version renamed in a copy, as a module linked
    // against a newer C library records it: the loader refuses it ("version ... not found"), and
    // every symbol bound to that version is undefined with it.
    const zant::test::TempTree tree;
    std::string bytes = Bytes(zant::test::ModulePath(L"A"));
    const std::string version = "GLIBC_2.2.5";
    // Looks for the name with its terminating zero, so that a longer version name which merely
    // begins the same way does not satisfy the check.
    ASSERT_NE(bytes.find(version + '\0'), std::string::npos);
    // Both names are 11 characters long, so no offset in the file moves. The search resumes at the
    // place just changed, which no longer matches, and so it goes forward and ends.
    for (std::size_t at = bytes.find(version); at != std::string::npos; at = bytes.find(version, at)) {
        bytes.replace(at, version.size(), "GLIBC_9.9.9");
    }
    // Only the module is altered. The recorder goes beside it unchanged, because the module looks
    // for it in its own directory and a missing library would blur the result.
    const std::wstring module = tree.WriteBytes("copy/" + Native(zant::test::ModuleName(L"A")).string(), bytes);
    tree.WriteBytes("copy/" + kRecorderLibrary,
                    Bytes(zant::os::FromNativePath(Native(zant::test::ExecutableDirectory()) / kRecorderLibrary)));
    const ModuleReport report = InspectModule(module);
    ASSERT_TRUE(report.readable) << report.error;
    // One entry for the version as a whole, however many symbols are bound to it.
    ASSERT_EQ(report.missingVersions.size(), 1u);
    EXPECT_EQ(report.missingVersions[0].library, "libc.so.6");
    EXPECT_EQ(report.missingVersions[0].version, "GLIBC_9.9.9");
    EXPECT_TRUE(report.missingVersions[0].chain.empty());
    ASSERT_FALSE(report.undefinedSymbols.empty());
    for (const UndefinedSymbol& symbol : report.undefinedSymbols) {
        // Any other symbol in this list would mean that the change of version had touched
        // references that do not depend on it.
        EXPECT_EQ(symbol.version, "GLIBC_9.9.9") << symbol.name;
        EXPECT_EQ(symbol.library, "libc.so.6") << symbol.name;
    }
}

TEST(ModuleInspectorTest, LibraryFoundOnlyInAHwcapsSubdirectory)
{
    // The loader searches each directory's glibc-hwcaps subdirectories that the processor
    // supports before the directory itself; one it does not support, never.
    const std::vector<std::string> supported = zant::tool::detail::HwcapsSubdirectories();
    if (supported.empty()) {
        GTEST_SKIP() << "glibc has no hwcaps subdirectories on this machine";
    }
    const std::string recorder =
        Bytes(zant::os::FromNativePath(Native(zant::test::ExecutableDirectory()) / kRecorderLibrary));
    // Takes the two ends of the supported list and one name no processor supports. With a single
    // supported entry both ends are the same, and that case simply runs twice.
    for (const std::string& subdirectory : {supported.back(), supported.front(), std::string("glibc-hwcaps/x86-64-v99")}) {
        SCOPED_TRACE(subdirectory);
        const bool found = subdirectory != "glibc-hwcaps/x86-64-v99";
        const zant::test::TempTree tree;
        const std::wstring module = tree.CopyModule(L"A", "copy/" + Native(zant::test::ModuleName(L"A")).string());
        // The sole copy of the recorder in this tree lies in the subdirectory, not beside the
        // module, so finding it proves that the subdirectory was searched.
        const std::wstring library = tree.WriteBytes("copy/" + subdirectory + "/" + kRecorderLibrary, recorder);
        const ModuleReport report = InspectModule(module);
        ASSERT_TRUE(report.readable) << report.error;
        const NeededLibrary* need = Find(report.needed, kRecorderLibrary);
        ASSERT_NE(need, nullptr);
        // The module's RUNPATH is its own directory alone: not found there, the recorder is missing.
        EXPECT_EQ(SameFile(Native(need->foundAt), Native(library)), found) << Native(need->foundAt).string();
        EXPECT_EQ(Names(report.missing), found ? std::vector<std::string>{} : std::vector<std::string>{kRecorderLibrary});
        // Holds for the unsupported subdirectory too: when the recorder itself is missing, the
        // symbols it would have supplied are not listed as undefined as well.
        EXPECT_TRUE(report.undefinedSymbols.empty()) << ::testing::PrintToString(SymbolNames(report.undefinedSymbols));
    }
}
#endif

}  // namespace
