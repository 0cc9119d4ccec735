// zant-addin --host: a module's symbols resolve against the libraries the named host's process
// holds, the host's directory follows from its executable, and the report says whose libraries.
#include "ToolRunner.h"

#include "zant/os/ChildProcess.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

namespace zant::test {
namespace {

#ifdef ZANT_TEST_LIBRARY_HOST
const std::wstring kHost = StringUtil::ToWString(ZANT_TEST_LIBRARY_HOST);

std::wstring HostDirectory()
{
    return kHost.substr(0, kHost.rfind(os::PathSeparator()) + 1);
}

// HostProvided takes ZantTestHostOnlyValue from the process that loads it: LibraryHost's holds
// the library that defines it (beside LibraryHost, in a directory of its own); the tool's does not.
// Each command reads its own tree under an id of its own: the registry of the test's process grows.
struct HostProvidedTree {
    explicit HostProvidedTree(const std::wstring& id = L"HostProvided")
    {
        Descriptor descriptor = AddinDescriptor(id, L"HostProvided", true);
        descriptor.relativePath = ModulePath(L"HostProvided");  // found from any host directory
        tree.WriteDescriptor("HostProvided.addin", descriptor);
    }
    TempTree tree;
};

TEST(ToolHost, SymbolOnlyTheHostsLibraryDefinesIsCleanAgainstThatHost)
{
    const std::string undefined =
        "it needs the symbol ZantTestHostOnlyValue, which no library it loads and no library of the host defines";
    const std::string host = Argument(kHost);
    const HostProvidedTree ownTree(L"Own"), hostTree(L"Host"), ownJsonTree(L"OwnJson"), hostJsonTree(L"HostJson");

    const ToolResult own = RunZantAddin({"check", Argument(ownTree.tree.Path())});
    EXPECT_EQ(own.status, 1) << own.out;
    EXPECT_CONTAINS(own.out, "\n    " + undefined + "\n");
    EXPECT_CONTAINS(own.out, "\nhost executable: " + Argument(os::GetExecutablePath()) + " (the tool's own)\n");

    const ToolResult inHost = RunZantAddin({"check", Argument(hostTree.tree.Path()), "--host", host});
    EXPECT_EQ(inHost.status, 0) << inHost.out;
    EXPECT_EQ(inHost.out.find(undefined), std::string::npos) << inHost.out;
    EXPECT_CONTAINS(inHost.out, "\nno problems found\n");
    // Without --host-dir the host directory is the executable's.
    EXPECT_EQ(inHost.out.rfind("host directory: " + Argument(HostDirectory()) + "\n", 0), 0u) << inHost.out;
    EXPECT_CONTAINS(inHost.out, "\nhost executable: " + host + "\n");

    const ToolResult ownJson = RunZantAddin({"check", Argument(ownJsonTree.tree.Path()), "--json"});
    EXPECT_TRUE(IsJson(ownJson.out)) << ownJson.out;
    EXPECT_CONTAINS(ownJson.out, "\"hostExecutable\":\"" + InJson(os::GetExecutablePath()) +
                                     "\",\"hostExecutableGiven\":false}");
    EXPECT_CONTAINS(ownJson.out, "\"undefinedSymbols\":[\"ZantTestHostOnlyValue\"]");
    const ToolResult hostJson = RunZantAddin({"check", Argument(hostJsonTree.tree.Path()), "--json", "--host=" + host});
    EXPECT_TRUE(IsJson(hostJson.out)) << hostJson.out;
    EXPECT_CONTAINS(hostJson.out, "\"directories\":{\"host\":\"" + InJson(HostDirectory()) + "\"");
    EXPECT_CONTAINS(hostJson.out, "\"hostExecutable\":\"" + InJson(kHost) + "\",\"hostExecutableGiven\":true}");
    EXPECT_CONTAINS(hostJson.out, "\"undefinedSymbols\":[]");
    EXPECT_CONTAINS(hostJson.out, "\"problems\":0}");

    // What check says is what that host does: it loads the add-in.
    const os::ProcessHandle process = os::StartProcess(kHost, {hostTree.tree.Path()});
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(os::WaitProcess(process), 0);
}

// --host-dir still names the host directory when --host is given; the libraries stay the host's.
TEST(ToolHost, HostDirectoryGivenBesideTheExecutableWins)
{
    HostProvidedTree installation;
    const std::wstring elsewhere = installation.tree.Path("elsewhere") + Separator();
    const ToolResult result = RunZantAddin(
        {"check", Argument(installation.tree.Path()), "--host", Argument(kHost), "--host-dir", Argument(elsewhere)});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out.rfind("host directory: " + Argument(elsewhere) + "\n", 0), 0u) << result.out;
    EXPECT_CONTAINS(result.out, "\nhost executable: " + Argument(kHost) + "\n");
}

// run loads in the tool's process, which refuses the module: the explanation says that the
// host's libraries would not.
TEST(ToolHost, RunExplainsARefusalThatTheHostWouldNotMake)
{
    const HostProvidedTree ownTree(L"Own"), hostTree(L"Host");
    const ToolResult own = RunZantAddin({"run", Argument(ownTree.tree.Path())});
    EXPECT_EQ(own.status, 1);
    EXPECT_CONTAINS(own.out, "\nOwn not loaded: its module could not be loaded because nothing defines "
                             "ZantTestHostOnlyValue\n");
    const ToolResult host = RunZantAddin({"run", Argument(hostTree.tree.Path()), "--host", Argument(kHost)});
    EXPECT_EQ(host.status, 1);
    EXPECT_CONTAINS(host.out, "\nHost not loaded: its module could not be loaded in the tool's process "
                              "because nothing defines ZantTestHostOnlyValue; with the libraries of the host " +
                                  Argument(kHost) + " nothing stops it\n");
    EXPECT_CONTAINS(host.out, "\nhost executable: " + Argument(kHost) + "\n");
}

// A file that is not an executable cannot stand for a host.
TEST(ToolHost, FileThatIsNotAnExecutableIsRefused)
{
    HostProvidedTree installation;
    const std::wstring descriptor = installation.tree.Path("HostProvided.addin");
    const ToolResult result = RunZantAddin({"check", "--host", Argument(descriptor)});
    EXPECT_EQ(result.status, 2);
    EXPECT_CONTAINS(result.err, "--host " + Argument(descriptor) + ": not an executable of this platform\n");
    EXPECT_EQ(result.out, "");
}
#else
TEST(ToolHost, SymbolOnlyTheHostsLibraryDefinesIsCleanAgainstThatHost)
{
    GTEST_SKIP() << "an undefined symbol cannot be left in a DLL: every import names the DLL it comes from";
}
#endif

}  // namespace
}  // namespace zant::test
