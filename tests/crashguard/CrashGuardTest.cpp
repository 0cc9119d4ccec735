// The crash guard across process deaths: a real host process (GuardHost) loses an add-in's step
// to abort() or to being killed, and its next start learns from the journal which add-in and
// step it was and passes over that add-in.
#include "zant/addin/AddinManager.h"
#include "zant/os/ChildProcess.h"
#include "zant/os/Environment.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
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
};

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

    os::ProcessHandle Start(const std::string& report, const std::vector<std::wstring>& extra = {})
    {
        std::vector<std::wstring> arguments{L"--config", tree.Path("config"), L"--journal", journal, L"--report", tree.Path(report)};
        if (GetParam().uninitialize) {
            arguments.push_back(L"--uninitialize");
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const std::wstring host = ExecutableDirectory() + L"GuardHost" + StringUtil::ToWString(ZANT_TEST_EXECUTABLE_SUFFIX);
        return os::StartProcess(host, arguments);
    }

    Lines Report(const std::string& report) const
    {
        std::ifstream in(tree.Root() / report, std::ios::binary);
        Lines lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(StringUtil::ToWString(line));
        }
        return lines;
    }

    TempTree tree;
    std::wstring journal;
};

TEST_P(CrashGuardTest, NextStartNamesTheStepAndPassesOverTheAddin)
{
    const CrashCase& crash = GetParam();
    const std::wstring marker = tree.Path("marker");
    ASSERT_TRUE(os::WriteEnvironmentVariable(L"ZANT_TEST_MARKER", StringUtil::ToWString(Native(marker).string())));

    const os::ProcessHandle first = Start("first.txt");
    ASSERT_NE(first, nullptr);
    if (crash.kill) {
        // The add-in writes the marker from inside InitializeAddin, then sleeps.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(Native(marker)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(std::filesystem::exists(Native(marker))) << "the add-in never reached its entry point";
        os::KillProcess(first);
    }
    EXPECT_EQ(os::WaitProcess(first), crash.kill ? kKilledStatus : kAbortStatus);
    const Lines firstReport = Report("first.txt");
    ASSERT_FALSE(firstReport.empty());
    EXPECT_EQ(firstReport.front(), L"last 0 \t") << "a new journal says nothing was under way";
    EXPECT_NE(firstReport.back(), L"done");

    const os::ProcessHandle second = Start("second.txt", {L"--disable", L"Culprit"});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(os::WaitProcess(second), 0);
    const Lines expected{
        L"last " + std::to_wstring(static_cast<int>(crash.step)) + L" Culprit\tCulprit name",
        // Once, from After's dependency walk; Culprit's own turn in the pass says nothing more.
        L"warning 711 zant::AddinManager::LoadAddin 插件Culprit已被宿主禁用，不加载",
        L"loaded After",
        L"loaded Base",
        L"done",
    };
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
    ::testing::Values(CrashCase{"AbortWhileTheModuleLoads", L"AbortOnLoad", AddinGuardStep::LoadModule, false, false},
                      CrashCase{"AbortInInitializeAddin", L"AbortInit", AddinGuardStep::InitializeAddin, false, false},
                      CrashCase{"KilledInInitializeAddin", L"HangInit", AddinGuardStep::InitializeAddin, true, false},
                      CrashCase{"AbortInUnInitializeAddin", L"AbortUninit", AddinGuardStep::UnInitializeAddin, false, true}),
    [](const ::testing::TestParamInfo<CrashCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zant::test
