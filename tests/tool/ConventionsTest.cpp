// zant-addin's command-line conventions: --version, --opt=value, --, help <command>, options
// anywhere among the directories; and the built program's own reading of its command line.
#include "ToolRunner.h"

#include "zant/os/ChildProcess.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        {{"run", "--timeout", "soon", dashed}, 2, "--timeout soon: not a number of seconds from 0 (no limit) to 86400"},
        {{"run", "--timeout=-1", dashed}, 2, "--timeout -1: not a number of seconds"},
        {{"run", "--timeout=0", dashed}, 0, "it is loaded on demand only"},  // no limit
        {{"list", "--timeout=5", dashed}, 2, "unknown option --timeout=5 for list"},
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

// The built program, which reads its own command line (and, on Windows, starts itself again for
// run's child): directories named beyond ASCII, and a temporary directory named so (a user
// profile such as C:\Users\José), reach it and its child whole. The status tells: 0 only when
// the directory was found and its one add-in is registered (list) or loaded (run).
TEST(ToolConventions, BuiltToolTakesArgumentsAndTemporaryDirectoryBeyondAscii)
{
    const struct {
        const char* command;
        const char* directory;  // under the tree, UTF-8
        bool temporaryBeyondAscii;
        int status;
    } cases[] = {
        {"list", "\xC3\xA9", false, 0},                    // é
        {"list", "\xE6\x8F\x92\xE4\xBB\xB6", false, 0},  // 插件
        {"run", "\xC3\xA9", false, 0},
        {"run", "\xE6\x8F\x92\xE4\xBB\xB6", true, 0},
        {"run", "\xC3\xA9", true, 0},
        {"run", "absent", false, 1},  // the status does tell a directory that is not found
    };
    const std::wstring tool = ExecutableDirectory() + L"zant-addin" + StringUtil::ToWString(ZANT_TEST_EXECUTABLE_SUFFIX);
    for (const auto& each : cases) {
        TempTree tree;
        tree.WriteDescriptor(std::string(each.directory == std::string("absent") ? "present" : each.directory) + "/A.addin",
                             AddinDescriptor(L"A", L"A", true));
        const std::wstring temporary = tree.Path("Jos\xC3\xA9 \xE4\xB8\xB4\xE6\x97\xB6");  // José 临时
        std::filesystem::create_directories(Native(temporary));
        const std::vector<std::wstring> variables{L"TMPDIR", L"TMP", L"TEMP"};
        std::vector<std::wstring> saved;
        for (const std::wstring& name : variables) {
            saved.push_back(os::ReadEnvironmentVariable(name));
            if (each.temporaryBeyondAscii) {
                ASSERT_TRUE(os::WriteEnvironmentVariable(name, temporary));
            }
        }
        os::ChildProcess process = os::StartProgram(tool, {StringUtil::ToWString(each.command), tree.Path(each.directory)});
        ASSERT_TRUE(process);
        EXPECT_EQ(os::WaitProcess(process)->Status(), each.status) << each.command << " " << Argument(tree.Path(each.directory))
                                                         << (each.temporaryBeyondAscii ? " with TEMP " + Argument(temporary) : "");
        for (std::size_t i = 0; i < variables.size(); ++i) {
            if (saved[i].empty()) {
                RemoveEnvironmentVariable(variables[i]);
            } else {
                os::WriteEnvironmentVariable(variables[i], saved[i]);
            }
        }
    }
}

}  // namespace
}  // namespace zant::test
