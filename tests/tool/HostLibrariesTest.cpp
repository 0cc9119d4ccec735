// zant-addin --host: a module's symbols resolve against the libraries the named host's process
// holds, the host's directory follows from its executable, and the report says whose libraries.
#include "ToolRunner.h"

#include "zant/os/ChildProcess.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zant::test {
namespace {

// LibraryHost's path, found from this executable's as the build placed them.
std::wstring LibraryHost()
{
    const std::filesystem::path executable = os::ToNativePath(os::GetExecutablePath());
    return os::FromNativePath((executable.parent_path() / ZANT_TEST_LIBRARY_HOST).lexically_normal());
}

const std::wstring kHost = LibraryHost();

// What stops HostProvided in a process that does not hold the host's library.
#ifdef _WIN32
const std::string kOwnProblem = "it needs " ZANT_TEST_HOST_ONLY_FILE ", which cannot be found";
const std::string kOwnJson = "\"missingLibraries\":[\"" ZANT_TEST_HOST_ONLY_FILE "\"]";
const std::string kRefusal = ZANT_TEST_HOST_ONLY_FILE " was not found";
#else
const std::string kOwnProblem =
    "it needs the symbol ZantTestHostOnlyValue, which no library it loads and no library of the host defines";
const std::string kOwnJson = "\"undefinedSymbols\":[\"ZantTestHostOnlyValue\"]";
const std::string kRefusal = "nothing defines ZantTestHostOnlyValue";
#endif

std::wstring HostDirectory()
{
    return kHost.substr(0, kHost.rfind(os::PathSeparator()) + 1);
}

// HostProvided needs ZantTestHostOnlyValue of the library beside LibraryHost, in a directory of
// its own: on Linux from the process that loads it, which is LibraryHost's and not the tool's; on
// Windows from the DLL, which only LibraryHost's directory holds.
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
    const std::string host = Argument(kHost);
    const HostProvidedTree ownTree(L"Own"), hostTree(L"Host"), ownJsonTree(L"OwnJson"), hostJsonTree(L"HostJson");

    const ToolResult own = RunZantAddin({"check", Argument(ownTree.tree.Path())});
    EXPECT_EQ(own.status, 1) << own.out;
    EXPECT_CONTAINS(own.out, "\n    " + kOwnProblem + "\n");
    EXPECT_CONTAINS(own.out, "\nhost executable: " + Argument(os::GetExecutablePath()) + " (the tool's own)\n");

    const ToolResult inHost = RunZantAddin({"check", Argument(hostTree.tree.Path()), "--host", host});
    EXPECT_EQ(inHost.status, 0) << inHost.out;
    EXPECT_EQ(inHost.out.find(kOwnProblem), std::string::npos) << inHost.out;
    EXPECT_CONTAINS(inHost.out, "\nno problems found\n");
    // Without --host-dir the host directory is the executable's.
    EXPECT_EQ(inHost.out.rfind("host directory: " + Argument(HostDirectory()) + "\n", 0), 0u) << inHost.out;
    EXPECT_CONTAINS(inHost.out, "\nhost executable: " + host + "\n");

    const ToolResult ownJson = RunZantAddin({"check", Argument(ownJsonTree.tree.Path()), "--json"});
    EXPECT_TRUE(IsJson(ownJson.out)) << ownJson.out;
    EXPECT_CONTAINS(ownJson.out, "\"hostExecutable\":\"" + InJson(os::GetExecutablePath()) +
                                     "\",\"hostExecutableGiven\":false}");
    EXPECT_CONTAINS(ownJson.out, kOwnJson);
    const ToolResult hostJson = RunZantAddin({"check", Argument(hostJsonTree.tree.Path()), "--json", "--host=" + host});
    EXPECT_TRUE(IsJson(hostJson.out)) << hostJson.out;
    EXPECT_CONTAINS(hostJson.out, "\"directories\":{\"host\":\"" + InJson(HostDirectory()) + "\"");
    EXPECT_CONTAINS(hostJson.out, "\"hostExecutable\":\"" + InJson(kHost) + "\",\"hostExecutableGiven\":true}");
    EXPECT_CONTAINS(hostJson.out, "\"missingLibraries\":[],\"unusableLibraries\":[],\"undefinedSymbols\":[]");
    EXPECT_CONTAINS(hostJson.out, "\"problems\":0}");

#ifndef _WIN32
    // What check says is what that host does: it loads the add-in. (On Windows the host would
    // need the platform's DLLs, which lie beside the tests, not beside it.)
    os::ChildProcess process = os::StartProgram(kHost, {hostTree.tree.Path()});
    ASSERT_TRUE(process);
    EXPECT_EQ(os::WaitProcess(process)->Status(), 0);
#endif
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
    EXPECT_CONTAINS(own.out, "\nOwn not loaded: its module could not be loaded because " + kRefusal + "\n");
    const ToolResult host = RunZantAddin({"run", Argument(hostTree.tree.Path()), "--host", Argument(kHost)});
    EXPECT_EQ(host.status, 1);
    EXPECT_CONTAINS(host.out, "\nHost not loaded: its module could not be loaded in the tool's process because " +
                                  kRefusal + "; with the libraries of the host " + Argument(kHost) + " nothing stops it\n");
    EXPECT_CONTAINS(host.out, "\nhost executable: " + Argument(kHost) + "\n");
}

#ifndef _WIN32
// A file that is not an executable cannot stand for a host. (On Windows only the executable's
// directory counts, and any file there names it.)
TEST(ToolHost, FileThatIsNotAnExecutableIsRefused)
{
    HostProvidedTree installation;
    const std::wstring descriptor = installation.tree.Path("HostProvided.addin");
    const ToolResult result = RunZantAddin({"check", "--host", Argument(descriptor)});
    EXPECT_EQ(result.status, 2);
    EXPECT_CONTAINS(result.err, "--host " + Argument(descriptor) + ": not an executable of this platform\n");
    EXPECT_EQ(result.out, "");
}
#endif

}  // namespace
}  // namespace zant::test
