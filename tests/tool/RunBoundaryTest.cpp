// zant-addin run as a safe stand-in for a host: add-in code that ends or crashes the process, or
// prints, still leaves one report naming what was under way and a status that says so.
#include "ToolRunner.h"

#include "zant/addin/IAddinManager.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

namespace zant::test {
namespace {

// An intrinsic add-in loads first; the one that ends the process is the only start-up add-in.
struct EndingTree {
    TempTree tree;
    explicit EndingTree(const std::wstring& module)
    {
        tree.WriteDescriptor("First.addin", AddinDescriptor(L"First", L"A", false, true));
        tree.WriteDescriptor("Ender.addin", AddinDescriptor(L"Ender", module, true, false, {L"First"}));
    }
};

TEST(ToolRunBoundary, AddinThatEndsOrCrashesTheProcessIsNamedInTheReport)
{
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer's own fault handler reports the crash and ends the process first.
    constexpr bool kLastWordsOnFault = false;
#else
    constexpr bool kLastWordsOnFault = true;
#endif
    const struct {
        const wchar_t* module;
        const char* end;  // how the text report says the process ended
        bool namesIt;     // whether the report can name the add-in under way
    } cases[] = {
        {L"ExitInit", "the process ended with status 3", true},
        // POSIX: a signal; Windows: the exception code as the exit status.
        {L"CrashInit", "the process ", kLastWordsOnFault},
    };
    for (const auto& each : cases) {
        EndingTree ending(each.module);
        const ToolResult text = RunZantAddin({"run", Argument(ending.tree.Path())});
        EXPECT_EQ(text.status, 1) << text.out;
        EXPECT_CONTAINS(text.out, "event: loaded First\n");
        EXPECT_CONTAINS(text.out, std::string("\nThe run did not finish: ") + each.end);
        if (each.namesIt) {
            EXPECT_CONTAINS(text.out, " while Ender was being loaded.\n");
        }

        const ToolResult json = RunZantAddin({"run", Argument(ending.tree.Path()), "--json"});
        EXPECT_EQ(json.status, 1);
        EXPECT_TRUE(IsJson(json.out)) << json.out;
        EXPECT_CONTAINS(json.out, "\"completed\":false");
        if (each.namesIt) {
            EXPECT_CONTAINS(json.out, "\"underway\":\"Ender\"");
        }
        EXPECT_CONTAINS(json.out, "\"events\":[{\"event\":\"loaded\",\"id\":\"First\"");
    }
}

TEST(ToolRunBoundary, MissingDirectoryExitsOne)
{
    TempTree tree;
    const ToolResult result = RunZantAddin({"run", Argument(tree.Path("absent"))});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_CONTAINS(result.out, "the directory " + Argument(tree.Path("absent")) + " does not exist\n");
}

TEST(ToolRunBoundary, CompletedRunReportsOnceWithTheChildsStatus)
{
    TempTree tree;
    tree.WriteDescriptor("A.addin", AddinDescriptor(L"A", L"A", true));
    const ToolResult json = RunZantAddin({"run", Argument(tree.Path()), "--json"});
    EXPECT_EQ(json.status, 0) << json.out;
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_CONTAINS(json.out, "\"completed\":true");
    EXPECT_CONTAINS(json.out, "\"version\":1,\"command\":\"run\"");
}

}  // namespace
}  // namespace zant::test
