// zant-addin's command-line conventions: --version, --opt=value, --, help <command>, options
// anywhere among the directories.
#include "ToolRunner.h"

#include "zant/test/Files.h"

#include <gtest/gtest.h>

namespace zant::test {
namespace {

TEST(ToolConventions, EachConventionGivesItsStatusAndText)
{
    const std::string dashed = "@";  // a fresh tree's directory "-dashed", with one descriptor
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* out;  // a part of standard output, or of standard error for a usage error
    } cases[] = {
        {{"--version"}, 0, "zant-addin " ZANT_TEST_PROJECT_VERSION "\n"},
        {{"help"}, 0, "usage: zant-addin <command>"},
        {{"help", "check"}, 0, "usage: zant-addin check [DIR|FILE...]"},
        {{"help", "frobnicate"}, 2, "unknown command frobnicate"},
        {{"list", "--json", dashed}, 0, "\"id\":\"A"},
        {{"list", dashed, "--json"}, 0, "\"id\":\"A"},
        {{"graph", "--format=mermaid", dashed}, 0, "graph LR\n"},
        {{"graph", "--format", "mermaid", dashed}, 0, "graph LR\n"},
        {{"list", "-dashed"}, 2, "unknown option -d for list"},
        // After --, a directory (here one that does not exist where the test runs).
        {{"list", "--", "-dashed"}, 1, "-dashed不存在"},
        {{"list", "--", dashed}, 0, " name  Zant test  no "},
        {{"list", "--config"}, 2, "--config needs a value"},
        {{"list", "--format=dot"}, 2, "unknown option --format=dot for list"},
        {{"run", "--profile", "--unload", "a", "b"}, 2, "run takes one directory"},
        // --host names an executable whose libraries the check uses: one that is not there is refused.
        {{"check", "--host=nowhere/host", dashed}, 2, "--host nowhere/host: not an executable of this platform"},
    };
    int unique = 0;  // one registry for the whole case: an id per tree
    for (const auto& each : cases) {
        TempTree tree;
        const std::wstring id = L"A" + std::to_wstring(++unique);
        tree.WriteDescriptor("-dashed/A.addin", AddinDescriptor(id, L"A"));
        std::vector<std::string> arguments = each.arguments;
        std::string shown;
        for (std::string& argument : arguments) {
            argument = argument == dashed ? Argument(tree.Path("-dashed")) : argument;
            shown += argument + " ";
        }
        const ToolResult result = RunZantAddin(arguments);
        EXPECT_EQ(result.status, each.status) << shown << result.out << result.err;
        EXPECT_CONTAINS(each.status == 2 ? result.err : result.out, each.out) << shown;
    }
}

}  // namespace
}  // namespace zant::test
