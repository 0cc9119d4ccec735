// Tests of what `check` says about a module: every reason the loader would refuse it, in words,
// on the build's own modules and libraries, copied and damaged where the case needs it.
#include "ModuleCheck.h"
#include "ModuleInspectTest.h"
#include "zant/os/OsLayer.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zant::test::Native;
using zant::tool::CheckModule;
using zant::tool::ModuleProblems;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ModuleCheckTest, TellsEveryReasonTheLoaderWouldRefuse)
{
    // Each module's library copied beside it: as built (clean), damaged, or replaced by another
    // library of that name that lacks what the module takes from it. Linux: the recorder beside a
    // copy of A (its RUNPATH is its own directory); Windows: the absent library beside a copy of
    // MissingLibrary (the executable's directory comes first and holds the recorder).
    enum class Library { AsBuilt, Damaged, Impostor };
    struct Case {
        const char* what;
        Library library;
        std::vector<std::string> problems;  // exact, or where `suffix` is set, the one problem ends so
        std::string suffix;
    };
    const std::string name = kWindows ? zant::test::kAbsentLibrary : zant::test::kRecorderLibrary;
    const fs::path executableDirectory = Native(zant::test::ExecutableDirectory());
    const fs::path original = kWindows ? zant::test::AbsentDirectory() / name : executableDirectory / name;
    const fs::path impostor = kWindows ? executableDirectory / zant::test::kRecorderLibrary
                                       : zant::test::AbsentDirectory() / zant::test::kAbsentLibrary;
    const std::string damaged = kWindows ? "a truncated or damaged PE file (a section lies beyond the end of the file)"
                                         : "a truncated or damaged ELF file (a segment lies beyond the end of the file)";
    const std::vector<Case> cases{
        {"as built", Library::AsBuilt, {}, ""},
        {"damaged", Library::Damaged, {}, ", which the loader cannot use: " + damaged},
        {"lacking its symbols", Library::Impostor,
         kWindows ? std::vector<std::string>{"it imports ZantTestAbsentValue from " + name + ", which does not export it"}
                  : std::vector<std::string>{},
         kWindows ? "" : ", which no library it loads and no library of the host defines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zant::test::TempTree tree;
        const wchar_t* module = kWindows ? L"MissingLibrary" : L"A";
        const std::wstring path = tree.CopyModule(module, "copy/" + Native(zant::test::ModuleName(module)).string());
        const std::string bytes = Bytes(c.library == Library::Impostor ? impostor : original);
        tree.WriteBytes("copy/" + name, c.library == Library::Damaged ? zant::test::CutInsideSegments(bytes) : bytes);
        const ModuleProblems problems = CheckModule(path);
        EXPECT_TRUE(problems.exportsInitialize);
        EXPECT_TRUE(problems.missingLibraries.empty());
        if (c.suffix.empty()) {
            EXPECT_EQ(problems.problems, c.problems);
            continue;
        }
        ASSERT_FALSE(problems.problems.empty());
        for (const std::string& problem : problems.problems) {
            ASSERT_GE(problem.size(), c.suffix.size());
            EXPECT_EQ(problem.substr(problem.size() - c.suffix.size()), c.suffix) << problem;
        }
        if (c.library == Library::Damaged) {
            EXPECT_EQ(problems.problems.size(), 1u);
            EXPECT_EQ(problems.problems[0].compare(0, name.size() + 20, "it needs " + name + ", found at "), 0)
                << problems.problems[0];
            EXPECT_EQ(problems.unusableLibraries.size(), 1u);
        } else {
            // The recorder's C++ functions, by their readable names.
            for (const std::string& symbol : problems.undefinedSymbols) {
                EXPECT_EQ(symbol.compare(0, 12, "zant::test::"), 0) << symbol;
            }
            EXPECT_EQ(problems.undefinedSymbols.size(), problems.problems.size());
        }
    }
}

#ifndef _WIN32
TEST(ModuleCheckTest, NamesAnUndefinedSymbolOfTheModuleItself)
{
    const ModuleProblems problems = CheckModule(zant::test::ModulePath(L"Unresolved"));
    EXPECT_EQ(problems.problems, std::vector<std::string>{"it needs the symbol ZantTestNowhereDefined, which no "
                                                          "library it loads and no library of the host defines"});
    EXPECT_EQ(problems.undefinedSymbols, std::vector<std::string>{"ZantTestNowhereDefined"});
}
#endif

}  // namespace
