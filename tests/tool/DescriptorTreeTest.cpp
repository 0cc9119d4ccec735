// zant-addin list and check on real descriptor trees, broken ones included, and real modules.
#include "Commands.h"
#include "ToolRunner.h"

#include "zant/addin/IAddinManager.h"
#include "zant/test/Files.h"
#include "zant/platform/StringUtil.h"

#include <gtest/gtest.h>

namespace zant::test {
namespace {


// One tree with each way a descriptor goes wrong, beside a good one.
struct BrokenTree {
    TempTree tree;
    std::wstring unparseable;
    BrokenTree()
    {
        tree.WriteDescriptor("a/Good.addin", AddinDescriptor(L"Good", L"A", true));
        tree.WriteDescriptor("a/Twin.addin", AddinDescriptor(L"Good", L"B"));
        Descriptor lost = AddinDescriptor(L"Lost", L"A");
        lost.relativePath = L"nowhere/TestAddin_Lost.so";
        tree.WriteDescriptor("b/Lost.addin", lost);
        // The end tag on line 3 does not match: the parser stops at its column.
        unparseable = tree.WriteBytes("b/Broken.addin", "<Addin>\n  <Id>Broken</Id>\n  <Name>x</Nmae>\n</Addin>\n");
    }
};

TEST(ToolList, GivesEachDescriptorItsStatus)
{
    BrokenTree broken;
    const ToolResult result = RunZantAddin({"list", Argument(broken.tree.Path())});
    EXPECT_EQ(result.status, 1);
    // Columns: id, name, company, intrinsic, start-up, dependencies, module, status.
    // The first descriptor of an id that the walk meets is registered, the other is ignored.
    EXPECT_CONTAINS(result.out, ("Good  Good name"));
    EXPECT_EQ(LinesAfter(result.out, "Good  ").size(), 2u);
    EXPECT_CONTAINS(result.out, ("  ok\n"));
    EXPECT_CONTAINS(result.out, ("  duplicate id\n"));
    EXPECT_CONTAINS(result.out, ("Lost "));
    EXPECT_CONTAINS(result.out, ("module missing"));
    EXPECT_CONTAINS(result.out, ("unreadable descriptor: " + Argument(broken.unparseable) +
                                      ": Start-end tags mismatch at line 3, column 12"));
    EXPECT_EQ(LinesAfter(result.out, "-  ").size(), 1u);

    const ToolResult json = RunZantAddin({"list", Argument(broken.tree.Path()), "--json"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_CONTAINS(json.out, ("\"status\":\"duplicate id\""));
    EXPECT_CONTAINS(json.out, ("\"status\":\"unreadable descriptor\",\"problem\":\"Start-end tags mismatch at line 3, "
                               "column 12\",\"line\":3,\"column\":12}"));
    EXPECT_CONTAINS(json.out, ("\"line\":390"));
}

TEST(ToolList, CleanTreeAndTextsThatNeedEscaping)
{
    TempTree tree;
    Descriptor odd = AddinDescriptor(L"Odd\"\\id", L"A", false, false, {L"Other"});
    odd.name = L"tab\there 草图";
    tree.WriteDescriptor("Odd.addin", odd);
    tree.WriteDescriptor("Other.addin", AddinDescriptor(L"Other", L"B"));
    const ToolResult text = RunZantAddin({"list", Argument(tree.Path())});
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_CONTAINS(text.out, ("Odd\"\\id"));
    const ToolResult json = RunZantAddin({"list", Argument(tree.Path()), "--json"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_CONTAINS(json.out, ("\"id\":\"Odd\\\"\\\\id\""));
    EXPECT_CONTAINS(json.out, ("\"name\":\"tab\\there 草图\""));
}

TEST(ToolCheck, ReportsEveryDiscoveryProblemWithTheDescriptorItConcerns)
{
    BrokenTree broken;
    const ToolResult result = RunZantAddin({"check", Argument(broken.tree.Path())});
    EXPECT_EQ(result.status, 1);
    // Every warning discovery gives, each with what it concerns.
    // The duplicate warning concerns the descriptor that was ignored.
    const std::vector<std::string> ignored = LinesAfter(result.out, "  " + Argument(broken.tree.Path("a/")));
    ASSERT_EQ(ignored.size(), 1u) << result.out;
    const std::string twin = Argument(broken.tree.Path("a/")) + ignored[0].substr(0, ignored[0].find(':'));
    EXPECT_CONTAINS(result.out, ("warning AddinManager(386) zant::AddinManager::ReadAddins: Addin id重复：Good\n"
                                      "  concerns: " + twin + "\n"));
    // The ignored one names the descriptor read first.
    const std::string first = Argument(broken.tree.Path(twin.find("Twin.addin") != std::string::npos ? "a/Good.addin" : "a/Twin.addin"));
    EXPECT_CONTAINS(result.out, (twin + ": duplicate id: another descriptor with the id Good was read first (" + first + ")\n"));
    EXPECT_CONTAINS(result.out, ("AddinManager(316) zant::AddinManager::ReadAddin: "));
    EXPECT_CONTAINS(result.out, ("  concerns: " + Argument(broken.tree.Path("b/Lost.addin"))));
    EXPECT_CONTAINS(result.out, ("  concerns: " + Argument(broken.unparseable)));
    EXPECT_CONTAINS(result.out, (": unreadable descriptor: Start-end tags mismatch at line 3, column 12\n"));
    EXPECT_EQ(LinesAfter(result.out, "warning ").size(), 4u);  // 386, 316 + 390, 390

    // A second run in the same process meets the registry the first one filled; the JSON
    // still tells the parser's position.
    const ToolResult json = RunZantAddin({"check", Argument(broken.tree.Path()), "--json"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_CONTAINS(json.out, ("\"line\":3,\"column\":12"));
}

// ASCII text as UTF-16 little-endian with a byte-order mark.
std::string Utf16(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(ToolCheck, ParseErrorPositionsCountCharactersAndLines)
{
    // (file contents, line, column) of the parser's stop; UTF-8 before the fault counts as one
    // column per character.
    const struct {
        std::string bytes;
        int line;
        int column;
    } cases[] = {
        {"<Addin><Id>A</Id>", 1, 17},
        {"<Addin>\n<Name>草图</Nam>\n</Addin>", 2, 11},
        {"\n\n\n<Addin attr=>", 4, 13},
        {"\xEF\xBB\xBF<Addin><Id>A</Ix>", 1, 15},
        // UTF-16 with its byte-order mark: the position in characters of the text, not in bytes.
        {Utf16("<Addin>\n<Id>A</Ix>\n</Addin>"), 2, 8},
    };
    for (const auto& each : cases) {
        TempTree tree;
        tree.WriteBytes("x.addin", each.bytes);
        const ToolResult json = RunZantAddin({"check", Argument(tree.Path()), "--json"});
        EXPECT_EQ(json.status, 1);
        EXPECT_CONTAINS(json.out, ("\"line\":" + std::to_string(each.line) + ",\"column\":" +
                                        std::to_string(each.column)))
            << each.bytes << "\n" << json.out;
    }
}

TEST(ToolCheck, ReadsModulesWithoutLoadingThem)
{
    TempTree tree;
    tree.WriteDescriptor("NoInit.addin", AddinDescriptor(L"NoInit", L"NoInit"));
    tree.WriteDescriptor("NoUninit.addin", AddinDescriptor(L"NoUninit", L"NoUninit"));
    tree.WriteDescriptor("MissingLibrary.addin", AddinDescriptor(L"MissingLibrary", L"MissingLibrary"));
    Descriptor junk = AddinDescriptor(L"Junk", L"A");
    junk.relativePath = tree.WriteBytes("modules/junk.module", "not a module");
    tree.WriteDescriptor("Junk.addin", junk);

    const ToolResult result = RunZantAddin({"check", Argument(tree.Path())});
    EXPECT_EQ(result.status, 1);
    EXPECT_CONTAINS(result.out, ("  NoInit (" + StringUtil::ToString(ModuleName(L"NoInit")) +
                                      "):\n    it does not export InitializeAddin\n  "));
    EXPECT_CONTAINS(result.out, ("):\n    it does not export UnInitializeAddin\n"));
    // Its library is kept from the loader (and on Linux so is the recorder: the module has no RPATH).
    EXPECT_CONTAINS(result.out, ("  MissingLibrary (" + StringUtil::ToString(ModuleName(L"MissingLibrary")) +
                                      "):\n    it needs "));
    EXPECT_CONTAINS(result.out, ("ZantTestAbsent" + std::string(ZANT_TEST_MODULE_SUFFIX) + ", which cannot be found\n"));
    EXPECT_CONTAINS(result.out, ("  Junk ("));
    EXPECT_CONTAINS(result.out, ("    the file is not a module: "));
    EXPECT_CONTAINS(result.out, (" problems found\n"));
    // Nothing ran: no add-in is loaded.
    for (const char* id : {"NoInit", "NoUninit", "MissingLibrary", "Junk"}) {
        EXPECT_FALSE(IAddinManager::Get()->IsAddinLoaded(StringUtil::ToWString(id)));
    }
}

TEST(ToolCheck, CleanTreeExitsZeroAndUsageErrorsTwo)
{
    TempTree tree;
    tree.WriteDescriptor("A.addin", AddinDescriptor(L"A", L"A", true));
    tree.WriteDescriptor("B.addin", AddinDescriptor(L"B", L"B", false, false, {L"A"}));
    const ToolResult clean = RunZantAddin({"check", Argument(tree.Path())});
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_CONTAINS(clean.out, ("no problems found"));

    const std::vector<std::vector<std::string>> usage = {
        {}, {"frobnicate"}, {"check", "--bogus"}, {"graph", "--format", "svg"}, {"run", "a", "b"}, {"list", "--config"},
        {"check", "--profile"}};
    for (const auto& arguments : usage) {
        const ToolResult result = RunZantAddin(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_CONTAINS(result.err, ("usage: zant-addin"));
    }
    // Every command gives its help, whatever its arguments.
    for (const tool::CommandRow& command : tool::AllCommands()) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{command.name, "--help"}, {command.name, "a", "b", "-h"}}) {
            const ToolResult help = RunZantAddin(arguments);
            EXPECT_EQ(help.status, 0) << command.name << help.err;
            EXPECT_CONTAINS(help.out, (std::string("usage: zant-addin ") + command.name));
            EXPECT_CONTAINS(help.out, ("Exit status: 0"));
        }
    }
}

TEST(ToolCheck, NoDirectoryMeansTheConfigurationDirectories)
{
    TempTree tree;
    tree.WriteDescriptor("config/A.addin", AddinDescriptor(L"A", L"A", true));
    tree.WriteDescriptor("external/B.addin", AddinDescriptor(L"B", L"B", false, false, {L"Gone"}));
    const ToolResult result = RunZantAddin({"check", "--config", Argument(tree.Path("config")), "--external",
                                            Argument(tree.Path("external"))});
    EXPECT_EQ(result.status, 1);
    EXPECT_CONTAINS(result.out, ("Checking " + Argument(tree.Path("config")) + ", " +
                                      Argument(tree.Path("external")) + ": 2 descriptors"));
    EXPECT_CONTAINS(result.out, ("  B depends on Gone, which is not registered\n"));
}

}  // namespace
}  // namespace zant::test
