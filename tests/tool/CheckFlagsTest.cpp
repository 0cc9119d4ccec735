// zant-addin check of one descriptor file, and of the flag texts the manager reads as false.
#include "ToolRunner.h"

#include "zant/test/Files.h"

#include <gtest/gtest.h>

namespace zant::test {
namespace {

// The tree also holds Other.addin, which depends on the unregistered Gone. Reading the whole
// directory would report that, so status 0 with "1 descriptor" shows that only the named file was
// read.
TEST(ToolCheckFile, SingleDescriptorIsCheckedAsTheWalkWouldReadIt)
{
    TempTree tree;
    const std::wstring good = tree.WriteDescriptor("Good.addin", AddinDescriptor(L"Good", L"A", true));
    tree.WriteDescriptor("Other.addin", AddinDescriptor(L"Other", L"B", false, false, {L"Gone"}));
    const ToolResult result = RunZantAddin({"check", Argument(good)});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_CONTAINS(result.out, "Checking " + Argument(good) + ": 1 descriptor, 1 add-in registered\n");
    EXPECT_CONTAINS(result.out, "no problems found");
}

// One missing module must give two warnings: the first names the module and, on its "concerns:"
// line, the descriptor; the second says that reading that descriptor failed. Either is a problem,
// hence status 1.
TEST(ToolCheckFile, SingleBrokenDescriptorGivesTheManagersWarnings)
{
    TempTree tree;
    Descriptor lost = AddinDescriptor(L"Lost", L"A");
    lost.relativePath = L"nowhere.module";
    const std::wstring path = tree.WriteDescriptor("Lost.addin", lost);
    const ToolResult result = RunZantAddin({"check", Argument(path)});
    EXPECT_EQ(result.status, 1);
    // The relative path is expected resolved against the descriptor's own directory, here the root
    // of the tree.
    EXPECT_CONTAINS(result.out, "warning AddinManager(316) zant::AddinManager::ReadAddin: " +
                                    Argument(tree.Path("nowhere.module")) + "模块不存在\n  concerns: " + Argument(path));
    EXPECT_CONTAINS(result.out, "warning AddinManager(390) zant::AddinManager::ReadAddins: 从Addin配置文件" +
                                    Argument(path) + "中读取Addin信息失败\n");
}

// Which flag texts pass, by StringUtil::ToBool and the obvious spellings of false.
TEST(ToolCheckFile, FlagTextsTheManagerReadsAsFalseAreFlagged)
{
    const struct {
        const wchar_t* text;
        // True means check must report the text. The accepted texts are matched whole: "true"
        // passes but " true" with a leading space does not, and "1" passes but "2" does not. Empty
        // text passes as well.
        bool flagged;
    } cases[] = {
        {L"true", false}, {L"TRUE", false}, {L"1", false}, {L"false", false}, {L"False", false}, {L"0", false},
        {L"", false}, {L"yes", true}, {L"on", true}, {L" true", true}, {L"2", true}, {L"真", true},
    };
    int unique = 0;  // one registry for the whole case: an id per descriptor
    for (const auto& each : cases) {
        for (const bool intrinsic : {false, true}) {
            TempTree tree;
            // Twelve texts, each tried on both flags, give the ids F1 to F24.
            Descriptor descriptor = AddinDescriptor(L"F" + std::to_wstring(++unique), L"A");
            (intrinsic ? descriptor.intrinsic : descriptor.loadAtStartUp) = each.text;
            const std::wstring path = tree.WriteDescriptor("F.addin", descriptor);
            const ToolResult result = RunZantAddin({"check", Argument(path), "--json"});
            const std::string element = intrinsic ? "<Intrinsic>" : "<LoadAtStartUp>";
            // This is only the start of the finding, so the wording after "reads as false" is free
            // to change. The quotes around the flag text appear escaped because they sit inside a
            // JSON string.
            const std::string expected = "{\"descriptor\":" + std::string("\"") + InJson(path) + "\",\"problem\":\"" +
                                         element + " is \\\"" + Argument(each.text) +
                                         "\\\", which the manager reads as false";
            if (each.flagged) {
                EXPECT_EQ(result.status, 1) << Argument(each.text);
                EXPECT_CONTAINS(result.out, expected);
            } else {
                EXPECT_EQ(result.status, 0) << Argument(each.text) << result.out;
                // An empty list is asserted besides the status, so an accepted text must leave no
                // finding at all.
                EXPECT_CONTAINS(result.out, "\"flags\":[]");
            }
        }
    }
}

}  // namespace
}  // namespace zant::test
