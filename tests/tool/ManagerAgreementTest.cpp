// zant-addin reads with the manager's own walk and reader, against the host's directory: what it
// lists is what the manager registers, once per descriptor, whatever the links or the encoding.
#include "ToolRunner.h"

#include "zant/addin/AddinManager.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zant::test {
namespace {

namespace fs = std::filesystem;

// Every level links twice to the next: a walk of paths instead of directories meets the bottom
// descriptor 2^12 times.
TEST(ToolAgreement, TreeWhoseLevelsLinkTwiceToTheNextListsTheDescriptorOnce)
{
    constexpr int kLevels = 12;
    TempTree tree;
    tree.WriteDescriptor("cfg/level" + std::to_string(kLevels) + "/bottom.addin", AddinDescriptor(L"Bottom", L"B"));
    std::error_code error;
    for (int level = 0; level < kLevels && !error; ++level) {
        const fs::path here = tree.Root() / "cfg" / ("level" + std::to_string(level));
        const fs::path next = fs::path("..") / ("level" + std::to_string(level + 1));
        fs::create_directories(here);
        fs::create_directory_symlink(next, here / "left", error);
        if (!error) {
            fs::create_directory_symlink(next, here / "right", error);
        }
    }
    if (error) {
        GTEST_SKIP() << "directory links cannot be made here: " << error.message();
    }
    const ToolResult result = RunZantAddin({"list", Argument(tree.Path("cfg"))});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(LinesAfter(result.out, "Bottom  ").size(), 1u) << result.out;
    EXPECT_EQ(IAddinManager::Get()->GetAllAddinIds(), std::vector<std::wstring>{L"Bottom"});
}

// ASCII text as UTF-16 little-endian without a byte-order mark: the parser knows it by how the
// opening angle bracket is encoded.
std::string Utf16WithoutBom(const std::string& ascii)
{
    std::string bytes;
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The tool's verdict and the manager's warnings for descriptors the manager reads in its own way.
TEST(ToolAgreement, StatusOfOddlyEncodedDescriptorsIsTheManagers)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* status;
        std::vector<int> lines;  // the manager's warnings about it
    } cases[] = {
        {"Utf16NoBom.addin",
         Utf16WithoutBom("<Addin><Id>Wide</Id><RelativePath>nowhere/gone.module</RelativePath></Addin>"),
         "module missing", {316, 390}},
        {"AfterNul.addin", std::string("<Addin><Id>Nul</Id>\0<RelativePath>x</RelativePath></Addin>", 57),
         "unreadable descriptor", {390}},
    };
    for (const auto& each : cases) {
        TempTree tree;
        const std::wstring path = tree.WriteBytes(each.name, each.bytes);
        std::vector<int> lines;
        {
            WarningCapture manager;
            static_cast<AddinManager*>(AddinManager::GetInstance())->ReadAddins(tree.Path());
            for (const Warning& warning : manager.Manager()) {
                lines.push_back(warning.line);
            }
        }
        EXPECT_EQ(lines, each.lines) << each.name;
        const ToolResult json = RunZantAddin({"list", Argument(tree.Path()), "--json"});
        EXPECT_CONTAINS(json.out, "\"descriptor\":\"" + InJson(path) + "\"");
        EXPECT_CONTAINS(json.out, std::string("\"status\":\"") + each.status + "\"");
    }
}

// An installation whose host is elsewhere: its modules lie under the host's directory, which is
// not the tool's.
struct InstalledElsewhere {
    TempTree tree;
    InstalledElsewhere()
    {
        tree.CopyModule(L"A", "host/addins/" + StringUtil::ToString(ModuleName(L"A")));
        // Its recorder library beside it, where its own search path leads the loader.
        fs::copy_file(Native(ExecutableDirectory()) / ZANT_TEST_RECORDER_FILE,
                      tree.Root() / "host" / "addins" / ZANT_TEST_RECORDER_FILE);
        Descriptor a = AddinDescriptor(L"Installed", L"A", true);
        a.relativePath = L"addins" + Separator() + ModuleName(L"A");
        tree.WriteDescriptor("host/plugin_config/Installed.addin", a);
    }
    std::string Host() const { return Argument(tree.Path("host")); }
};

TEST(ToolAgreement, HostDirectoryIsWhereModulePathsResolve)
{
    InstalledElsewhere installation;
    const std::string hostDirectory = Argument(installation.tree.Path("host") + Separator());
    const std::string configuration = hostDirectory + "plugin_config";
    const ToolResult list = RunZantAddin({"list", "--host-dir", installation.Host()});
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_EQ(list.out.rfind("host directory: " + hostDirectory + "\nconfiguration directory: " + configuration +
                                 "\nexternal directories: (none)\n",
                             0),
              0u)
        << list.out;
    EXPECT_CONTAINS(list.out, "  addins" + Argument(Separator() + ModuleName(L"A")) + "  ok\n");
}

// One process, one registry: the JSON report in a case of its own.
TEST(ToolAgreement, JsonNamesTheDirectoriesInUse)
{
    InstalledElsewhere installation;
    const std::string hostDirectory = InJson(installation.tree.Path("host") + Separator());
    const std::string configuration = hostDirectory + "plugin_config";
    const ToolResult check = RunZantAddin({"check", "--host-dir=" + installation.Host(), "--json"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_CONTAINS(check.out, "\"directories\":{\"host\":\"" + hostDirectory + "\",\"configuration\":\"" +
                                   configuration + "\",\"external\":[],\"read\":[\"" + configuration +
                                   "\"],\"hostExecutable\":\"" + InJson(os::GetExecutablePath()) +
                                   "\",\"hostExecutableGiven\":false}");
}

TEST(ToolAgreement, WithoutTheHostDirectoryTheInstalledModulesAreMissing)
{
    InstalledElsewhere installation;
    const ToolResult check = RunZantAddin({"check", Argument(installation.tree.Path("host/plugin_config"))});
    EXPECT_EQ(check.status, 1);
    EXPECT_CONTAINS(check.out, ": module missing: ");
}

TEST(ToolAgreement, RunLoadsAgainstTheHostDirectory)
{
    InstalledElsewhere installation;
    const ToolResult run = RunZantAddin({"run", "--host-dir", installation.Host()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_CONTAINS(run.out, "event: loaded Installed\n");
}

}  // namespace
}  // namespace zant::test
