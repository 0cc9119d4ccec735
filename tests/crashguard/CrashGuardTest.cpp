// The crash guard across process deaths: a real host process (GuardHost) loses an add-in's step
// to abort() or to being killed, and its next start learns from the journal which add-in and
// step it was and passes over that add-in; two hosts on one journal; a journal shortened under a
// running host; a full file system (in a mount namespace of the test's own).
#include "zant/addin/internal/JournalRecord.h"

#include "zant/addin/AddinManager.h"
#include "zant/os/ChildProcess.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace zant::test {
namespace {

using Lines = std::vector<std::wstring>;

#ifdef _WIN32
constexpr int kAbortStatus = 3;  // the C run time's exit code for abort()
#else
constexpr int kAbortStatus = 128 + 6;  // SIGABRT
#endif
constexpr int kKilledStatus = 137;     // SIGKILL, and what KillProcess gives TerminateProcess

struct CrashCase {
    const char* name;
    std::wstring module;  // the culprit's test add-in
    AddinGuardStep step;  // what the journal must name
    bool kill;            // killed from outside while its entry sleeps
    bool uninitialize;    // the host calls UninitializeAddins after the batch
    std::vector<std::wstring> options;  // the host's further options: handlers that abort, an unload
};

std::wstring GuardHostPath()
{
    return ExecutableDirectory() + L"GuardHost" + StringUtil::ToWString(ZANT_TEST_EXECUTABLE_SUFFIX);
}

Lines ReadLines(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    Lines lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(StringUtil::ToWString(line));
    }
    return lines;
}

// Waits (a minute at most) for an add-in to write the marker from inside its entry.
bool WaitForMarker(const std::wstring& marker)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(Native(marker)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(Native(marker));
}

void PrintTo(const CrashCase& crash, std::ostream* out)
{
    *out << crash.name;
}

class CrashGuardTest : public ::testing::TestWithParam<CrashCase> {
protected:
    CrashGuardTest()
    {
        // After (start-up) needs Culprit, which needs Base: the crash comes in After's turn, in
        // the dependency walk, after Base has loaded.
        const CrashCase& crash = GetParam();
        tree.WriteDescriptor("config/After.addin", AddinDescriptor(L"After", L"A", true, false, {L"Culprit"}));
        tree.WriteDescriptor("config/Base.addin", AddinDescriptor(L"Base", L"B", true));
        tree.WriteDescriptor("config/Culprit.addin", AddinDescriptor(L"Culprit", crash.module, true, false, {L"Base"}));
        journal = tree.Path("settings.journal");
    }

    os::ChildProcess Start(const std::string& report, const std::vector<std::wstring>& extra = {})
    {
        std::vector<std::wstring> arguments{L"--config", tree.Path("config"), L"--journal", journal, L"--report", tree.Path(report)};
        if (GetParam().uninitialize) {
            arguments.push_back(L"--uninitialize");
        }
        arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return os::StartProgram(GuardHostPath(), arguments);
    }

    Lines Report(const std::string& report) const { return ReadLines(tree.Root() / report); }

    TempTree tree;
    std::wstring journal;
};

TEST_P(CrashGuardTest, NextStartNamesTheStepAndPassesOverTheAddin)
{
    const CrashCase& crash = GetParam();
    const std::wstring marker = tree.Path("marker");
    ASSERT_TRUE(os::WriteEnvironmentVariable(L"ZANT_TEST_MARKER", StringUtil::ToWString(Native(marker).string())));

    os::ChildProcess first = Start("first.txt");
    ASSERT_TRUE(first);
    if (crash.kill) {
        // The add-in writes the marker from inside InitializeAddin, then sleeps.
        ASSERT_TRUE(WaitForMarker(marker)) << "the add-in never reached its entry point";
        os::KillProcess(first);
    }
    EXPECT_EQ(os::WaitProcess(first)->Status(), crash.kill ? kKilledStatus : kAbortStatus);
    const Lines firstReport = Report("first.txt");
    ASSERT_FALSE(firstReport.empty());
    EXPECT_EQ(firstReport.front(), L"last 0 \t") << "a new journal says nothing was under way";
    EXPECT_NE(firstReport.back(), L"done");

    os::ChildProcess second = Start("second.txt", {L"--disable", L"Culprit"});
    ASSERT_TRUE(second);
    EXPECT_EQ(os::WaitProcess(second)->Status(), 0);
    Lines expected{
        L"last " + std::to_wstring(static_cast<int>(crash.step)) + L" Culprit\tCulprit name",
        // Once, from After's dependency walk; Culprit's own turn in the pass says nothing more.
        L"warning 711 zant::AddinManager::LoadAddin 插件Culprit已被宿主禁用，不加载",
        L"loaded After",
        L"loaded Base",
    };
    if (std::find(crash.options.begin(), crash.options.end(), L"--unload") != crash.options.end()) {
        expected.push_back(L"unload Culprit 2");  // NotLoaded: passed over
    }
    expected.push_back(L"done");
    EXPECT_EQ(Report("second.txt"), expected);

    // The second start ended cleanly: its journal names nothing.
    AddinGuardRecord last{AddinGuardStep::LoadModule, L"untouched", L"untouched"};
    ASSERT_TRUE(AddinManager::EnableCrashGuard(journal, &last));
    AddinManager::DisableCrashGuard();
    EXPECT_EQ(last.step, AddinGuardStep::None);
    EXPECT_EQ(last.id, L"");
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, CrashGuardTest,
    ::testing::Values(CrashCase{"AbortWhileTheModuleLoads", L"AbortOnLoad", AddinGuardStep::LoadModule, false, false, {}},
                      CrashCase{"AbortInInitializeAddin", L"AbortInit", AddinGuardStep::InitializeAddin, false, false, {}},
                      CrashCase{"KilledInInitializeAddin", L"HangInit", AddinGuardStep::InitializeAddin, true, false, {}},
                      CrashCase{"AbortInUnInitializeAddin", L"AbortUninit", AddinGuardStep::UnInitializeAddin, false, true, {}},
                      // Handlers and static destructors are add-in code as much as entry points.
                      CrashCase{"AbortInAnAddinLoadedHandler", L"A", AddinGuardStep::AddinLoadedEvent, false, false,
                                {L"--abort-on-loaded", L"Culprit"}},
                      CrashCase{"AbortInAnAddinUnloadingHandler", L"A", AddinGuardStep::AddinUnloadingEvent, false, false,
                                {L"--unload", L"Culprit", L"--abort-on-unloading", L"Culprit"}},
                      CrashCase{"AbortInAStaticDestructorRunByUnLoadAddin", L"AbortOnFree", AddinGuardStep::FreeModule,
                                false, false, {L"--unload", L"Culprit"}}),
    [](const ::testing::TestParamInfo<CrashCase>& param) { return std::string(param.param.name); });

// A GuardHost with the given config directory, journal and report (below the tree).
os::ChildProcess StartHost(const TempTree& tree, const std::string& config, const std::wstring& journal,
                           const std::string& report, const std::vector<std::wstring>& extra = {})
{
    std::vector<std::wstring> arguments{L"--config", tree.Path(config), L"--journal", journal, L"--report", tree.Path(report)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return os::StartProgram(GuardHostPath(), arguments);
}

bool SetMarker(const std::wstring& marker)
{
    return os::WriteEnvironmentVariable(L"ZANT_TEST_MARKER", StringUtil::ToWString(Native(marker).string()));
}

// Two hosts on one journal: the one that holds it keeps it. The other is refused it, and so
// neither takes the live host's step for a death nor clears it: the first's real death is
// learnt by the next start.
TEST(CrashGuardHosts, ASecondHostIsRefusedTheJournalAndTheFirstOnesDeathIsStillLearnt)
{
    TempTree tree;
    tree.WriteDescriptor("config/Hanger.addin", AddinDescriptor(L"Hanger", L"HangInit", true));
    tree.MakeDirectory("empty");
    const std::wstring journal = tree.Path("settings.journal");
    const std::wstring marker = tree.Path("marker");
    ASSERT_TRUE(SetMarker(marker));

    os::ChildProcess first = StartHost(tree, "config", journal, "first.txt");
    ASSERT_TRUE(first);
    const bool reached = WaitForMarker(marker);
    os::ChildProcess second = reached ? StartHost(tree, "empty", journal, "second.txt") : os::ChildProcess();
    const int secondStatus = second ? os::WaitProcess(second)->Status() : -1;
    os::KillProcess(first);
    EXPECT_EQ(os::WaitProcess(first)->Status(), kKilledStatus);
    ASSERT_TRUE(reached) << "the add-in never reached its entry point";
    EXPECT_EQ(secondStatus, 0);
    EXPECT_EQ(ReadLines(tree.Root() / "second.txt"),
              (Lines{L"warning 723 zant::AddinManager::EnableCrashGuard 崩溃保护日志文件" + journal + L"正被另一进程使用",
                     L"guard off", L"done"}));

    os::ChildProcess third = StartHost(tree, "empty", journal, "third.txt");
    ASSERT_TRUE(third);
    EXPECT_EQ(os::WaitProcess(third)->Status(), 0);
    EXPECT_EQ(ReadLines(tree.Root() / "third.txt"), (Lines{L"last 2 Hanger\tHanger name", L"done"}));
}

// Another process shortens the journal while the host is inside an add-in's InitializeAddin:
// the host's next write cannot fault, and the journal ends cleared. (On Windows nothing else can
// even shorten it while a host holds it.)
TEST(CrashGuardHosts, AJournalShortenedDuringAStepCostsTheHostNothing)
{
    TempTree tree;
    tree.WriteDescriptor("config/Base.addin", AddinDescriptor(L"Base", L"A", true));
    tree.WriteDescriptor("config/Waiter.addin", AddinDescriptor(L"Waiter", L"WaitInit", true));
    const std::wstring journal = tree.Path("settings.journal");
    const std::wstring marker = tree.Path("marker");
    ASSERT_TRUE(SetMarker(marker));

    os::ChildProcess host = StartHost(tree, "config", journal, "report.txt");
    ASSERT_TRUE(host);
    const bool reached = WaitForMarker(marker);
    std::error_code shortened;
    std::filesystem::resize_file(Native(journal), 0, shortened);
    std::error_code removed;
    std::filesystem::remove(Native(marker), removed);
    if (!reached || removed) {
        os::KillProcess(host);
    }
    EXPECT_EQ(os::WaitProcess(host)->Status(), 0);
    ASSERT_TRUE(reached) << "the add-in never reached its entry point";
#ifdef _WIN32
    EXPECT_TRUE(shortened) << "a journal that a host holds was shortened";
#else
    EXPECT_FALSE(shortened) << shortened.message();
#endif
    EXPECT_EQ(ReadLines(tree.Root() / "report.txt"), (Lines{L"last 0 \t", L"loaded Base", L"loaded Waiter", L"done"}));
    AddinGuardRecord last{AddinGuardStep::LoadModule, L"untouched", L""};
    ASSERT_TRUE(AddinManager::ReadCrashJournal(journal, last));
    EXPECT_EQ(last.step, AddinGuardStep::None);
}

// An id longer than the journal's first reservation, in characters of three bytes each: the
// journal keeps it whole, so the next start passes over exactly that add-in.
TEST(CrashGuardHosts, AnIdOfAnyLengthIsNamedWholeAndPassedOver)
{
    TempTree tree;
    const std::wstring id(2000, L'草');
    tree.WriteDescriptor("config/Long.addin", AddinDescriptor(id, L"AbortInit", true));
    tree.WriteDescriptor("config/Base.addin", AddinDescriptor(L"Base", L"A", true));
    const std::wstring journal = tree.Path("settings.journal");

    os::ChildProcess first = StartHost(tree, "config", journal, "first.txt");
    ASSERT_TRUE(first);
    EXPECT_EQ(os::WaitProcess(first)->Status(), kAbortStatus);

    os::ChildProcess second = StartHost(tree, "config", journal, "second.txt", {L"--disable-last"});
    ASSERT_TRUE(second);
    EXPECT_EQ(os::WaitProcess(second)->Status(), 0);
    EXPECT_EQ(ReadLines(tree.Root() / "second.txt"),
              (Lines{L"last 2 " + id + L"\t" + id + L" name",
                     L"warning 713 zant::AddinManager::LoadAddins 插件" + id + L"已被宿主禁用，不加载", L"loaded Base",
                     L"done"}));
}

// Paths beyond ASCII reach the host whole (on Windows through its UTF-16 command line, which the
// ANSI code page of the C run time's arguments would have mangled): it reads its configuration,
// keeps its journal and writes its report there.
TEST(CrashGuardHosts, PathsBeyondAsciiReachTheHost)
{
    TempTree tree;
    tree.WriteDescriptor("插件 é/config/Base.addin", AddinDescriptor(L"Base", L"A", true));
    const std::wstring journal = tree.Path("插件 é/settings.journal");

    os::ChildProcess host = StartHost(tree, "插件 é/config", journal, "插件 é/report.txt");
    ASSERT_TRUE(host);
    EXPECT_EQ(os::WaitProcess(host)->Status(), 0);
    EXPECT_EQ(ReadLines(Native(tree.Path("插件 é/report.txt"))), (Lines{L"last 0 \t", L"loaded Base", L"done"}));
    EXPECT_TRUE(std::filesystem::exists(Native(journal)));
}

std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A host whose journal lives on a file system with no room left (a small tmpfs of a mount
// namespace of the test's own, filled to the last byte).
class CrashGuardFullDisk : public ::testing::Test {
protected:
    CrashGuardFullDisk()
    {
        tree.WriteDescriptor("config/Base.addin", AddinDescriptor(L"Base", L"A", true));
        tree.WriteDescriptor("config/Waiter.addin", AddinDescriptor(L"Waiter", L"WaitInit", true));
        small = tree.MakeDirectory("small");
        journal = small + Separator() + L"addins.journal";
    }

    // Runs `body` with the small file system mounted; its result is the host's exit status, put
    // in the tree's "status" file with whether the journal is there afterwards. False to skip.
    bool RunOnSmallFileSystem(const std::function<int()>& host)
    {
        const int code = RunWithSmallFileSystem(small, 64 * 1024, [&] {
            const int status = host();
            std::ofstream(Native(tree.Path("status"))) << status << (std::filesystem::exists(Native(journal)) ? " kept" : " gone");
            return 0;
        });
        if (code == kNoSmallFileSystem || code == -2) {
            return false;
        }
        EXPECT_EQ(code, 0);
        return true;
    }

    TempTree tree;
    std::wstring small;
    std::wstring journal;
};

// Enabling on a full file system: the space cannot be reserved, which costs the guard and a
// warning, before any add-in is loaded, not the host; the file it made is gone again.
TEST_F(CrashGuardFullDisk, EnablingLeavesTheGuardOffAndTheHostRunning)
{
    tree.WriteDescriptor("config/Waiter.addin", AddinDescriptor(L"Waiter", L"A", true));  // no waiting
    const bool ran = RunOnSmallFileSystem([&] {
        if (!FillFileSystem(small + Separator() + L"filler")) {
            return 101;
        }
        os::ChildProcess host = StartHost(tree, "config", journal, "report.txt");
        return host ? os::WaitProcess(host)->Status() : 102;
    });
    if (!ran) {
        GTEST_SKIP() << "needs a mount namespace of its own (root, on Linux)";
    }
    EXPECT_EQ(ReadText(tree.Root() / "status"), "0 gone");
    EXPECT_EQ(ReadLines(tree.Root() / "report.txt"),
              (Lines{L"warning 725 zant::AddinManager::EnableCrashGuard 无法为崩溃保护日志文件" + journal + L"预留空间",
                     L"guard off", L"loaded Base", L"loaded Waiter", L"done"}));
}

// The journal shortened by another process while the host is inside a step, and the file
// system then full: the write that ends the step fails, which costs the guard and a warning
// naming the operation, not the host.
TEST_F(CrashGuardFullDisk, AShortenedJournalThatCannotBeWrittenCostsTheGuardNotTheHost)
{
    const std::wstring marker = tree.Path("marker");
    ASSERT_TRUE(SetMarker(marker));
    const bool ran = RunOnSmallFileSystem([&] {
        os::ChildProcess host = StartHost(tree, "config", journal, "report.txt");
        if (!host) {
            return 102;
        }
        std::error_code error;
        const bool reached = WaitForMarker(marker);
        std::filesystem::resize_file(Native(journal), 0, error);
        const bool filled = !error && FillFileSystem(small + Separator() + L"filler");
        std::filesystem::remove(Native(marker), error);
        if (!reached || error) {
            os::KillProcess(host);
        }
        const int status = os::WaitProcess(host)->Status();
        return reached && filled ? status : 103;
    });
    if (!ran) {
        GTEST_SKIP() << "needs a mount namespace of its own (root, on Linux)";
    }
    EXPECT_EQ(ReadText(tree.Root() / "status"), "0 kept");
    EXPECT_EQ(ReadLines(tree.Root() / "report.txt"),
              (Lines{L"last 0 \t",
                     L"warning 727 zant::AddinManager::LoadAddin 无法写入崩溃保护日志文件" + journal + L"，崩溃保护已关闭",
                     L"loaded Base", L"loaded Waiter", L"done"}));
}

}  // namespace
}  // namespace zant::test
