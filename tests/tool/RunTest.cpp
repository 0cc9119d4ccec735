// zant-addin run: events as they happen, the closing table with chains of causes, the profile
// and the unload pass, on real modules.
#include "ToolRunner.h"

#include "zant/addin/IAddinManager.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

namespace zant::test {
namespace {

TEST(ToolRun, TellsEachFailureWithItsWholeChainOfCauses)
{
    TempTree tree;
    tree.WriteDescriptor("Geometry.addin", AddinDescriptor(L"Geometry", L"MissingLibrary", true));
    tree.WriteDescriptor("Sketch.addin", AddinDescriptor(L"Sketch", L"A", true, false, {L"Geometry"}));
    tree.WriteDescriptor("Draw.addin", AddinDescriptor(L"Draw", L"NoInit", true, false, {L"Sketch"}));
    tree.WriteDescriptor("Notes.addin", AddinDescriptor(L"Notes", L"B", true, false, {L"Draw", L"Paper"}));
    tree.WriteDescriptor("Later.addin", AddinDescriptor(L"Later", L"C"));
    tree.WriteDescriptor("Deep.addin", AddinDescriptor(L"Deep", L"DeepMissingLibrary", true));

    const ToolResult result = RunZantAddin({"run", Argument(tree.Path())});
    EXPECT_EQ(result.status, 1);
    // The module's library is kept from the loader: the inspection of the file names it.
    const std::string becauseMissing = "its module could not be loaded because ";
    const std::string absent = "ZantTestAbsent" + std::string(ZANT_TEST_MODULE_SUFFIX);
    const std::vector<std::string> geometry = LinesAfter(result.out, "Geometry not loaded: " + becauseMissing);
    ASSERT_EQ(geometry.size(), 1u) << result.out;
    EXPECT_CONTAINS(geometry[0], absent);
    EXPECT_CONTAINS(result.out, "\nSketch loaded, but its dependency Geometry is not loaded (" + becauseMissing +
                                    geometry[0] + ")\n");
    EXPECT_CONTAINS(result.out, "\nDraw not loaded: its module does not export InitializeAddin\n");
    // Two levels down: the library beside the module needs the one kept away.
    EXPECT_CONTAINS(result.out, "\nDeep not loaded: its module could not be loaded because lib" + absent +
                                    " (needed through libZantTestNeedsAbsent" + std::string(ZANT_TEST_MODULE_SUFFIX) +
                                    ") was not found\n");
    EXPECT_CONTAINS(result.out, "\nNotes loaded, but its dependency Draw is not loaded (its module does not export "
                                "InitializeAddin); its dependency Paper is not registered\n");
    EXPECT_CONTAINS(result.out, "Later     not loaded  on demand  it is loaded on demand only\n");
    // Events as they happened, warnings with the add-in they concern.
    EXPECT_CONTAINS(result.out, "event: loaded Sketch\n");
    EXPECT_CONTAINS(result.out, "  concerns: Notes\n");
    EXPECT_CONTAINS(result.out, "  concerns: Geometry\n");
    EXPECT_CONTAINS(result.out, "获取函数InitializeAddin地址失败\n  concerns: Draw\n");

    const ToolResult json = RunZantAddin({"run", Argument(tree.Path()), "--json", "--profile"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
}

// A warning whose text names no add-in concerns the add-in whose load step it was made in, as
// the library's record says: two add-ins whose modules both lack InitializeAddin are told apart.
TEST(ToolRun, AWarningOfALoadConcernsThatLoadsAddin)
{
    TempTree tree;
    tree.WriteDescriptor("First.addin", AddinDescriptor(L"First", L"NoInit", true));
    tree.WriteDescriptor("Second.addin", AddinDescriptor(L"Second", L"NoInit", false, true));
    const ToolResult result = RunZantAddin({"run", Argument(tree.Path())});
    EXPECT_EQ(result.status, 1);
    const std::string missing = "获取函数InitializeAddin地址失败\n  concerns: ";
    EXPECT_CONTAINS(result.out, missing + "Second\n");  // the intrinsic pass, once
    EXPECT_CONTAINS(result.out, missing + "First\n");   // the start-up pass, twice
    EXPECT_EQ(result.out.find(" or "), std::string::npos) << result.out;
}

#ifndef _WIN32
// A symbol nothing defines: the cause names it as the module inspector reads it, not in the
// loader's words.
TEST(ToolRun, NamesTheSymbolThatNothingDefines)
{
    TempTree tree;
    tree.WriteDescriptor("Lost.addin", AddinDescriptor(L"Lost", L"Unresolved", true));
    const ToolResult result = RunZantAddin({"run", Argument(tree.Path())});
    EXPECT_EQ(result.status, 1);
    EXPECT_CONTAINS(result.out, "\nLost not loaded: its module could not be loaded because nothing defines "
                                "ZantTestNowhereDefined\n");
}
#endif

TEST(ToolRun, UnloadsDependantsBeforeDependencies)
{
    TempTree tree;
    tree.WriteDescriptor("A.addin", AddinDescriptor(L"A", L"A", false, true));
    tree.WriteDescriptor("B.addin", AddinDescriptor(L"B", L"B", true, false, {L"A"}));
    tree.WriteDescriptor("C.addin", AddinDescriptor(L"C", L"C", true, false, {L"B"}));
    tree.WriteDescriptor("D.addin", AddinDescriptor(L"D", L"D", true, false, {L"A"}));
    tree.WriteDescriptor("E.addin", AddinDescriptor(L"E", L"NoUninit", true, false, {L"D"}));

    const ToolResult result = RunZantAddin({"run", Argument(tree.Path()), "--unload"});
    EXPECT_EQ(result.status, 1) << result.out;  // NoUninit cannot be unloaded
    const auto at = [&](const std::string& text) { return result.out.find(text); };
    EXPECT_LT(at("C uninitialised and unloaded"), at("B uninitialised and unloaded"));
    EXPECT_LT(at("E not unloaded: UnLoadAddin gave Failed"), at("D uninitialised and unloaded"));
    EXPECT_CONTAINS(result.out, "A stays loaded: ");  // intrinsic
    EXPECT_LT(at("event: unloading C"), at("event: unloading B"));
    // The loading ran in a child process: this process's manager loaded nothing.
    EXPECT_FALSE(IAddinManager::Get()->IsAddinLoaded(L"A"));
    EXPECT_FALSE(IAddinManager::Get()->IsAddinLoaded(L"C"));
    // The table tells the state after loading, before the unload pass.
    EXPECT_LT(at("C   loaded"), at("Unloading, dependants before dependencies")) << result.out;
    // Not the order a host's shutdown uses, and the report says so.
    EXPECT_CONTAINS(result.out, "Unloading, dependants before dependencies\n(a host's UninitializeAddins calls "
                                "UnInitializeAddin dependencies first and frees nothing)\n");
}

TEST(ToolRun, ProfileGivesEachLoadedAddinItsOwnTimeAndTheTotal)
{
    TempTree tree;
    tree.WriteDescriptor("A.addin", AddinDescriptor(L"A", L"A", false, true));
    tree.WriteDescriptor("B.addin", AddinDescriptor(L"B", L"B", true, false, {L"A"}));
    const ToolResult result = RunZantAddin({"run", Argument(tree.Path()), "--profile"});
    EXPECT_EQ(result.status, 0) << result.out;
    const std::vector<std::string> lines = LinesAfter(result.out, "  ");
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        // Other report lines may be indented too; only those with a time count as profile rows,
        // and the text up to the first space is the add-in's id.
        if (line.find(" ms") != std::string::npos) {
            names.push_back(line.substr(0, line.find(' ')));
        }
    }
    // Must be an assertion, because back() on an empty vector is undefined.
    ASSERT_GE(names.size(), 3u) << result.out;
    EXPECT_EQ(names.back(), "total");
    EXPECT_NE(std::find(names.begin(), names.end(), "A"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "B"), names.end());
    // Every row is an add-in's own time as the manager measured it: nothing is left over.
    EXPECT_EQ(std::find(names.begin(), names.end(), "(other)"), names.end()) << result.out;
    // Exactly A, B and the total.
    EXPECT_EQ(names.size(), 3u) << result.out;

    const ToolResult json = RunZantAddin({"run", Argument(tree.Path()), "--json", "--profile", "--unload"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_CONTAINS(json.out, "\"totalMs\":");
}

// A and B need each other, B also needs the unregistered Gone, and C needs A from outside the
// cycle. The three formats must tell the same facts.
TEST(ToolGraph, MarksCyclesMissingDependenciesAndKinds)
{
    TempTree tree;
    tree.WriteDescriptor("A.addin", AddinDescriptor(L"A", L"A", false, true, {L"B"}));
    tree.WriteDescriptor("B.addin", AddinDescriptor(L"B", L"B", true, false, {L"A", L"Gone"}));
    tree.WriteDescriptor("C.addin", AddinDescriptor(L"C", L"C", false, false, {L"A"}));
    const ToolResult dot = RunZantAddin({"graph", Argument(tree.Path())});
    EXPECT_EQ(dot.status, 1);
    // A box is intrinsic, a bold ellipse start-up, a plain ellipse on demand.
    EXPECT_CONTAINS(dot.out, "  \"A\" [shape=box];\n  \"B\" [shape=ellipse, style=bold];\n  \"C\" [shape=ellipse];\n");
    EXPECT_CONTAINS(dot.out, "  \"Gone\" [style=dashed, color=red, label=\"Gone (not registered)\"];\n");
    // Solid red marks the edges of the cycle and dashed red the missing dependency. C -> A stays
    // plain, since C leads into the cycle without being on it.
    EXPECT_CONTAINS(dot.out, "  \"A\" -> \"B\" [color=red];\n  \"B\" -> \"A\" [color=red];\n"
                             "  \"B\" -> \"Gone\" [style=dashed, color=red];\n  \"C\" -> \"A\";\n");

    const ToolResult mermaid = RunZantAddin({"graph", Argument(tree.Path()), "--format", "mermaid"});
    // Nodes are numbered in the order listed, with the unregistered Gone last as n3, so the edge
    // from B to Gone below reads n1 to n3.
    EXPECT_CONTAINS(mermaid.out, "graph LR\n  n0[[\"A\"]]\n  n1([\"B\"])\n  n2[\"C\"]\n  n3{{\"Gone (not registered)\"}}\n");
    EXPECT_CONTAINS(mermaid.out, "  n1 -.-> n3\n");
    // Mermaid styles links by their position: 0 is A to B, 1 is B to A, 2 is B to Gone. C to A
    // would be 3 and gets no style, so a change in edge order would colour the wrong links.
    EXPECT_CONTAINS(mermaid.out, "  linkStyle 0 stroke:#d00\n  linkStyle 1 stroke:#d00\n  linkStyle 2 stroke:#d00\n");

    const ToolResult json = RunZantAddin({"graph", Argument(tree.Path()), "--json"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    // The cycle is listed once, not again from B, and closes by repeating its first id.
    EXPECT_CONTAINS(json.out, "\"cycles\":[\"A -> B -> A\"]");
}

}  // namespace
}  // namespace zant::test
