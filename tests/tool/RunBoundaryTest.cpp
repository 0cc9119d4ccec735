// zant-addin run as a safe stand-in for a host: add-in code that ends, crashes or hangs the
// process, or prints, still leaves one report naming what was under way and a status that says
// so; no child outlives the run or the tool.
#include "ToolRunner.h"

#include "zant/addin/IAddinManager.h"
#include "zant/os/ChildProcess.h"
#include "zant/os/Process.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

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

// The run's child reports through a pipe only the two processes hold: nothing in the temporary
// directory is read, written, removed or followed. Planted there under the names a report file
// once had ("zant-addin-run-<process id>-<n>.log", n counting this process's runs from 1): a
// directory that cannot be removed, and (POSIX) a link to a file of the user's.
TEST(ToolRunBoundary, RunUsesNothingInTheTemporaryDirectory)
{
    TempTree tree;
    tree.WriteDescriptor("config/A.addin", AddinDescriptor(L"A", L"A", true));
    const std::filesystem::path temporary = Native(tree.Path("tmp"));
    const std::filesystem::path victim = Native(tree.Path("victim.txt"));
    std::ofstream(victim) << "the user's own\n";
    const std::string stem = "zant-addin-run-" + std::to_string(os::CurrentProcessId()) + "-";
    std::filesystem::create_directories(temporary / (stem + "1.log") / "kept");
    std::filesystem::create_directories(temporary / (stem + "2.log") / "kept");
#ifndef _WIN32
    std::filesystem::create_symlink(victim, temporary / (stem + "3.log"));
#endif
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary)) {
            names.insert(entry.path().string() + (entry.is_symlink() ? " -> link" : ""));
        }
        return names;
    };
    const std::set<std::string> before = listing();
    const std::vector<std::wstring> variables{L"TMPDIR", L"TMP", L"TEMP"};
    std::vector<std::wstring> saved;
    for (const std::wstring& name : variables) {
        saved.push_back(os::ReadEnvironmentVariable(name));
        ASSERT_TRUE(os::WriteEnvironmentVariable(name, Wide(temporary)));
    }
    for (const char* format : {"--profile", "--json", "--unload"}) {
        const ToolResult result = RunZantAddin({"run", Argument(tree.Path("config")), format});
        EXPECT_EQ(result.status, 0) << format << result.out;
    }
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (saved[i].empty()) {
            RemoveEnvironmentVariable(variables[i]);
        } else {
            os::WriteEnvironmentVariable(variables[i], saved[i]);
        }
    }
    EXPECT_EQ(listing(), before);
    std::ifstream read(victim);
    const std::string kept((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "the user's own\n");
}

constexpr int kKill = 9;  // SIGKILL, which Windows does not name

// Whether the process `id` is gone within half a minute: it was killed and is being reaped (a
// hanging test add-in left alone sleeps for a minute).
bool Ends(unsigned long id)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (os::ProcessIsRunning(id) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !os::ProcessIsRunning(id);
}

// An add-in that hangs in its InitializeAddin, or in its UnInitializeAddin under --unload: past
// --timeout without progress the child is killed, and the report names the add-in and its step.
TEST(ToolRunBoundary, AddinThatHangsIsStoppedAfterTheTimeoutAndNamed)
{
    const struct {
        const wchar_t* module;
        const char* option;  // besides --timeout
        const char* text;
        const char* step;    // its JSON
    } cases[] = {
        {L"HangInit", "--profile", " while Hanger was being loaded.\nThe step under way: loading Hanger (2 of 2)\n",
         "{\"id\":\"Hanger\",\"what\":\"load\",\"text\":\"loading Hanger (2 of 2)\"}"},
        {L"HangUninit", "--unload", " while Hanger was being unloaded.\nThe step under way: unloading Hanger (UnLoadAddin)\n",
         "{\"id\":\"Hanger\",\"what\":\"unload\",\"text\":\"unloading Hanger (UnLoadAddin)\"}"},
    };
    for (const auto& each : cases) {
        TempTree tree;
        tree.WriteDescriptor("First.addin", AddinDescriptor(L"First", L"A", false, true));
        tree.WriteDescriptor("Hanger.addin", AddinDescriptor(L"Hanger", each.module, true, false, {L"First"}));
        const std::wstring marker = tree.Path("marker");
        ASSERT_TRUE(os::WriteEnvironmentVariable(L"ZANT_TEST_MARKER", StringUtil::ToWString(Native(marker).string())));
        for (const bool json : {false, true}) {
            std::filesystem::remove(Native(marker));
            std::vector<std::string> arguments{"run", Argument(tree.Path()), each.option, "--timeout", "3"};
            if (json) {
                arguments.push_back("--json");
            }
            const ToolResult result = RunZantAddin(arguments);
            EXPECT_EQ(result.status, 1) << result.out;
            if (json) {
                EXPECT_TRUE(IsJson(result.out)) << result.out;
                EXPECT_CONTAINS(result.out, "\"text\":\"it was stopped after 3 s without progress (--timeout)\","
                                            "\"timedOut\":true},\"underway\":\"Hanger\",\"underwayStep\":" +
                                                std::string(each.step));
            } else {
                EXPECT_CONTAINS(result.out, "\nThe run did not finish: it was stopped after 3 s without progress (--timeout)" +
                                                std::string(each.text));
            }
            // Killed, not left behind to write the rest of its report later.
            const unsigned long child = WaitForMarker(marker);
            ASSERT_NE(child, 0u) << "the add-in never reached its entry point";
            EXPECT_TRUE(Ends(child)) << Argument(each.module);
        }
    }
}

// The tool ended from outside while the run's child hangs in an add-in: the child goes with it
// (the termination signals kill its process group first; on Linux not even a SIGKILL of the tool
// leaves it; on Windows its job dies with the tool).
TEST(ToolRunBoundary, ToolEndedWhileAnAddinHangsTakesItsChildAlong)
{
    TempTree tree;
    tree.WriteDescriptor("Hanger.addin", AddinDescriptor(L"Hanger", L"HangInit", true));
    const std::wstring marker = tree.Path("marker");
    ASSERT_TRUE(os::WriteEnvironmentVariable(L"ZANT_TEST_MARKER", StringUtil::ToWString(Native(marker).string())));
    const std::wstring tool = ExecutableDirectory() + L"zant-addin" + StringUtil::ToWString(ZANT_TEST_EXECUTABLE_SUFFIX);
#ifdef _WIN32
    const int signals[] = {SIGTERM};  // TerminateProcess: no signal to catch, the job ends the child
#else
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, kKill};
#endif
    for (const int signal : signals) {
        std::filesystem::remove(Native(marker));
        os::ChildProcess process = os::StartProgram(tool, {L"run", L"--json", tree.Path()});
        ASSERT_TRUE(process);
        const unsigned long child = WaitForMarker(marker);
        EXPECT_NE(child, 0u) << "the add-in never reached its InitializeAddin";
        EXPECT_TRUE(os::StopProcess(os::ProcessId(process), signal));
        EXPECT_EQ(os::WaitProcess(process)->Status(), 128 + signal);
        if (child != 0) {
            EXPECT_TRUE(Ends(child)) << "signal " << signal;
            os::StopProcess(child, kKill);  // not left for the rest of the suite
        }
    }
}

}  // namespace
}  // namespace zant::test
