// A configuration directory that list, check or graph cannot read (missing, or not listable) is
// a problem: the command shows the manager's warning and exits 1, in text and in JSON.
#include "ToolRunner.h"

#include "zant/os/OsLayer.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace zant::test {
namespace {

// Each command and format on `unread` alone and beside a directory with one good descriptor (a
// fresh id for each case: one registry serves every case of the process); the manager's warning
// about `unread` has the line `line` and the text `before` + the path + `after`.
void ExpectUnreadDirectoryIsAProblem(const TempTree& tree, const std::wstring& unread, int line,
                                     const std::string& before, const std::string& after)
{
    const std::string warning = "warning AddinManager(" + std::to_string(line) +
                                ") zant::AddinManager::ReadAddins: " + before + Argument(unread) + after + "\n";
    const std::string jsonWarning = "{\"file\":\"AddinManager\",\"line\":" + std::to_string(line) +
                                    ",\"function\":\"zant::AddinManager::ReadAddins\",\"message\":\"" + before +
                                    InJson(unread) + after + "\"";
    const std::string good = "@";  // a directory with one good descriptor
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> out;  // parts of standard output
    } cases[] = {
        {{"check", Argument(unread)}, {warning, "\n1 problem found\n"}},
        {{"check", good, Argument(unread)}, {warning, "\n1 problem found\n"}},
        {{"check", "--json", Argument(unread)}, {jsonWarning, ",\"problems\":1}"}},
        {{"check", "--json", good, Argument(unread)}, {jsonWarning, ",\"problems\":1}"}},
        {{"list", Argument(unread)}, {warning}},
        {{"list", "--json", good, Argument(unread)}, {jsonWarning}},
        // A graph shows the warning as a comment, so that it stays a graph.
        {{"graph", Argument(unread)}, {"\n// " + warning, "digraph addins {\n"}},
        {{"graph", good, Argument(unread), "--format", "mermaid"}, {"\n%% " + warning, "graph LR\n"}},
        {{"graph", "--json", good, Argument(unread)}, {",\"warnings\":[" + jsonWarning}},
    };
    static int unique = 0;  // also across the tests of one process
    for (const auto& each : cases) {
        const std::string id = "A" + std::to_string(++unique);
        tree.WriteDescriptor("good" + id + "/" + id + ".addin", AddinDescriptor(L"A" + std::to_wstring(unique), L"A"));
        std::vector<std::string> arguments = each.arguments;
        std::string shown;
        for (std::string& argument : arguments) {
            argument = argument == good ? Argument(tree.Path("good" + id)) : argument;
            shown += argument + " ";
        }
        const ToolResult result = RunZantAddin(arguments);
        EXPECT_EQ(result.status, 1) << shown << result.out << result.err;
        for (const std::string& part : each.out) {
            EXPECT_CONTAINS(result.out, part) << shown;
        }
    }
}

TEST(ToolUnreadDirectory, MissingDirectoryIsAProblem)
{
    TempTree tree;
    const std::wstring missing = tree.Path("missing");
    ExpectUnreadDirectoryIsAProblem(tree, missing, 366, "", "不存在");
}

TEST(ToolUnreadDirectory, DirectoryThatCannotBeListedIsAProblem)
{
    TempTree tree;
    const std::wstring locked = tree.MakeDirectory("locked");
    tree.WriteDescriptor("locked/B.addin", AddinDescriptor(L"B", L"B"));
    const std::filesystem::path native = os::ToNativePath(locked);
    std::filesystem::permissions(native, std::filesystem::perms::none);
    std::error_code error;
    const std::filesystem::directory_iterator probe(native, error);
    if (!error) {
        // The super-user lists every directory, and Windows has no such permission bits.
        std::filesystem::permissions(native, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "this process can list a directory without read permission";
    }
    ExpectUnreadDirectoryIsAProblem(tree, locked, 368, "无法读取目录", "");
    std::filesystem::permissions(native, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace zant::test
