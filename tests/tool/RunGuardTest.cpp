// zant-addin run with the manager's observer and crash guard: the progress lines, --noload,
// --load and --journal, on real modules and real child processes.
#include "ToolRunner.h"

#include "zant/os/ChildProcess.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace zant::test {
namespace {

// That `needles` stand in `text` in this order (a needle's closing line end may open the next).
void ExpectInOrder(const std::string& text, const std::vector<std::string>& needles)
{
    std::size_t at = 0;
    for (const std::string& needle : needles) {
        const std::size_t found = text.find(needle, at);
        ASSERT_NE(found, std::string::npos) << "\"" << needle << "\" missing or out of order in:\n" << text;
        at = found + needle.size() - (needle.back() == '\n' ? 1 : 0);
    }
}

TEST(ToolRunProgress, NamesEachAttemptBeforeItWithItsPlaceInTheBatch)
{
    TempTree tree;
    tree.WriteDescriptor("Base.addin", AddinDescriptor(L"Base", L"A", false, true));
    tree.WriteDescriptor("Geometry.addin", AddinDescriptor(L"Geometry", L"B", true, false, {L"Base"}));
    tree.WriteDescriptor("Sketch.addin", AddinDescriptor(L"Sketch", L"C", true, false, {L"Helper"}));
    tree.WriteDescriptor("Helper.addin", AddinDescriptor(L"Helper", L"D"));

    const ToolResult text = RunZantAddin({"run", Argument(tree.Path())});
    EXPECT_EQ(text.status, 0) << text.out;
    // Intrinsic pass first; a dependency loaded on behalf of another is nested under it, before
    // its dependant's own event; a dependency already loaded is no attempt and gets no line.
    ExpectInOrder(text.out, {"\nloading Base (1 of 3)\n", "event: loaded Base\n", "\nloading Geometry (2 of 3)\n",
                             "event: loaded Geometry\n", "\nloading Sketch (3 of 3)\n",
                             "\n  loading Helper (dependency of Sketch)\n", "event: loaded Helper\n",
                             "event: loaded Sketch\n"});
    EXPECT_EQ(text.out.find("loading Base (dependency"), std::string::npos) << text.out;

    // JSON: the steps instead of the lines, every one finished, the nested one with its dependant.
    const ToolResult json = RunZantAddin({"run", Argument(tree.Path()), "--json"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_EQ(json.out.find("loading "), std::string::npos);
    EXPECT_CONTAINS(json.out, "{\"id\":\"Base\",\"name\":\"Base name\",\"kind\":\"intrinsic\",\"dependant\":\"\","
                              "\"index\":1,\"count\":3,\"attempt\":1,\"depth\":0,\"alreadyLoaded\":false,"
                              "\"result\":\"Succeeded\",\"ownTimeMs\":");
    EXPECT_CONTAINS(json.out, "{\"id\":\"Helper\",\"name\":\"Helper name\",\"kind\":\"dependency\",\"dependant\":\"Sketch\","
                              "\"index\":0,\"count\":0,\"attempt\":1,\"depth\":1,\"alreadyLoaded\":false,"
                              "\"result\":\"Succeeded\"");
    EXPECT_CONTAINS(json.out, "\"kind\":\"dependency\",\"dependant\":\"Geometry\",\"index\":0,\"count\":0,\"attempt\":1,"
                              "\"depth\":1,\"alreadyLoaded\":true");
    EXPECT_EQ(json.out.find("\"result\":null"), std::string::npos);

    // The start-up pass tries a failed add-in again at once: the same place, its second attempt.
    TempTree twice;
    twice.WriteDescriptor("Legacy.addin", AddinDescriptor(L"Legacy", L"NoInit", true));
    const ToolResult again = RunZantAddin({"run", Argument(twice.Path())});
    EXPECT_EQ(again.status, 1) << again.out;
    ExpectInOrder(again.out, {"\nloading Legacy (1 of 1)\n", "获取函数InitializeAddin地址失败\n",
                              "\nloading Legacy (1 of 1, attempt 2)\n", "获取函数InitializeAddin地址失败\n"});
}

TEST(ToolRunProgress, NoloadPassesOverAnAddinAndLoadAddsOnDemandOnes)
{
    TempTree tree;
    tree.WriteDescriptor("Base.addin", AddinDescriptor(L"Base", L"A", false, true));
    tree.WriteDescriptor("Geometry.addin", AddinDescriptor(L"Geometry", L"B", true, false, {L"Base"}));
    tree.WriteDescriptor("Notes.addin", AddinDescriptor(L"Notes", L"C"));

    const ToolResult text = RunZantAddin({"run", Argument(tree.Path()), "--noload", "Base", "--load", "Notes"});
    EXPECT_EQ(text.status, 0) << text.out;  // passing over is what was asked for
    // The passed-over add-in is still a turn of the batch (with the warning), its dependant is tried.
    ExpectInOrder(text.out, {"\nloading Base (1 of 2)\n", "插件Base已被宿主禁用，不加载\n", "\nloading Geometry (2 of 2)\n",
                             "event: loaded Geometry\n", "\nloading Notes (on demand)\n", "event: loaded Notes\n",
                             "\nLoadAddin(Notes) gave Succeeded\n"});
    EXPECT_EQ(text.out.find("event: loaded Base"), std::string::npos);
    EXPECT_CONTAINS(text.out, "\nBase not loaded: it is passed over (--noload)\n");
    EXPECT_CONTAINS(text.out, "\nGeometry loaded, but its dependency Base is passed over (--noload)\n");
    EXPECT_CONTAINS(text.out, "Notes     loaded      on demand");

    const ToolResult json = RunZantAddin({"run", Argument(tree.Path()), "--json", "--noload", "Base", "--load", "Notes"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_CONTAINS(json.out, "\"noload\":[\"Base\"],\"loads\":[{\"id\":\"Notes\",\"result\":\"Succeeded\"}]");
    EXPECT_CONTAINS(json.out, "\"kind\":\"on demand\",\"dependant\":\"\",\"index\":0,\"count\":0");

    // A --load that does not succeed is a problem, with what LoadAddin gave.
    const struct {
        std::vector<std::string> options;
        const char* line;
    } failing[] = {
        {{"--load", "Missing"}, "\nLoadAddin(Missing) gave NotFound\n"},
        {{"--noload", "Notes", "--load", "Notes"}, "\nLoadAddin(Notes) gave NotLoaded\n"},
    };
    for (const auto& each : failing) {
        std::vector<std::string> arguments{"run", Argument(tree.Path())};
        arguments.insert(arguments.end(), each.options.begin(), each.options.end());
        const ToolResult result = RunZantAddin(arguments);
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_CONTAINS(result.out, each.line);
    }
}

TEST(ToolRunGuard, JournalOfARunThatAbortedNamesTheAddinAndNoloadMakesTheNextRunClean)
{
    TempTree tree;
    tree.WriteDescriptor("First.addin", AddinDescriptor(L"First", L"A", false, true));
    tree.WriteDescriptor("Aborter.addin", AddinDescriptor(L"Aborter", L"AbortInit", true, false, {L"First"}));
    const std::string journal = Argument(tree.Path("journal"));
    const std::string guard = "Crash guard: journal " + journal + "; ";

    // The run records into a journal of its own; later runs read it.
    const ToolResult crashed = RunZantAddin({"run", Argument(tree.Path()), "--record-journal", journal});
    EXPECT_EQ(crashed.status, 1) << crashed.out;
    EXPECT_EQ(crashed.out.rfind("Crash guard: this run records into the journal " + journal + "\n", 0), 0u) << crashed.out;
    ExpectInOrder(crashed.out, {"\nloading Aborter (2 of 2)\n", "\nThe run did not finish: "});

    const ToolResult passedOver = RunZantAddin({"run", Argument(tree.Path()), "--journal", journal, "--noload", "Aborter"});
    EXPECT_EQ(passedOver.status, 0) << passedOver.out;
    // At the top of the report.
    EXPECT_EQ(passedOver.out.rfind(guard + "the last run using it died in the InitializeAddin of Aborter (Aborter name) "
                                           "(--noload Aborter passes it over)\n", 0),
              0u)
        << passedOver.out;
    EXPECT_CONTAINS(passedOver.out, "\nAborter not loaded: it is passed over (--noload)\n");

    // Clearing is an act of its own.
    const ToolResult cleared = RunZantAddin({"journal", "--clear", journal});
    EXPECT_EQ(cleared.status, 0) << cleared.out;
    const ToolResult clean = RunZantAddin({"run", Argument(tree.Path()), "--json", "--journal", journal, "--noload", "Aborter"});
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_CONTAINS(clean.out, "\"journal\":{\"path\":\"" + InJson(tree.Path("journal")) + "\",\"opened\":true,\"held\":false,\"lastRun\":null}");

    // JSON of the crash itself: the step under way unfinished, and the next start's record.
    const ToolResult crashedJson = RunZantAddin({"run", Argument(tree.Path()), "--json", "--record-journal", journal});
    EXPECT_TRUE(IsJson(crashedJson.out)) << crashedJson.out;
    EXPECT_CONTAINS(crashedJson.out, "\"recordJournal\":{\"path\":\"" + InJson(tree.Path("journal")) +
                                         "\",\"opened\":true,\"held\":false,\"lastRun\":null},\"completed\":false");
    EXPECT_CONTAINS(crashedJson.out, "{\"id\":\"Aborter\",\"name\":\"Aborter name\",\"kind\":\"start-up\",\"dependant\":\"\","
                                     "\"index\":2,\"count\":2,\"attempt\":1,\"depth\":0,\"alreadyLoaded\":false,"
                                     "\"result\":null,\"ownTimeMs\":null,\"wallTimeMs\":null}");
    const ToolResult next = RunZantAddin({"run", Argument(tree.Path()), "--json", "--journal", journal, "--noload", "Aborter"});
    EXPECT_CONTAINS(next.out, "\"opened\":true,\"held\":false,\"lastRun\":{\"step\":\"InitializeAddin\",\"id\":\"Aborter\",\"name\":\"Aborter name\"}");

    // A journal that cannot be read, or taken: the run goes on (without the guard), and says so.
    const std::string nowhere = Argument(tree.Path("no/such/dir/journal"));
    const ToolResult unread = RunZantAddin({"run", Argument(tree.Path()), "--journal", nowhere, "--noload", "Aborter"});
    EXPECT_EQ(unread.status, 1) << unread.out;
    EXPECT_CONTAINS(unread.out, "Crash guard: the journal " + nowhere + " could not be read (see the warning)\n");
    const ToolResult untaken = RunZantAddin({"run", Argument(tree.Path()), "--record-journal", nowhere, "--noload", "Aborter"});
    EXPECT_EQ(untaken.status, 1) << untaken.out;
    EXPECT_CONTAINS(untaken.out,
                    "Crash guard: the journal " + nowhere + " could not be taken (see the warning); loading without the guard\n");
}

// The run's child killed from outside (SIGKILL; TerminateProcess on Windows) while an add-in's
// InitializeAddin sleeps: it says nothing itself, yet the report names the add-in and its step,
// in text (after the progress line that named it last) and in JSON, and so does the journal at
// the next start.
TEST(ToolRunGuard, AddinKilledWhileItHangsIsNamedByTheReportAndByTheJournal)
{
    TempTree tree;
    tree.WriteDescriptor("First.addin", AddinDescriptor(L"First", L"A", false, true));
    tree.WriteDescriptor("Hanger.addin", AddinDescriptor(L"Hanger", L"HangInit", true, false, {L"First"}));
    const std::wstring marker = tree.Path("marker");
    const std::string journal = Argument(tree.Path("journal"));
    ASSERT_TRUE(os::WriteEnvironmentVariable(L"ZANT_TEST_MARKER", StringUtil::ToWString(Native(marker).string())));

    for (const bool json : {false, true}) {
        std::filesystem::remove(Native(marker));
        unsigned long child = 0;
        std::thread killer([&] {
            child = WaitForMarker(marker);
            if (child != 0) {
                os::StopProcess(child, 9);  // SIGKILL
            }
        });
        // Each run records into a journal of its own: one that names a death is not taken again.
        const std::string recorded = json ? journal + ".json" : journal;
        std::vector<std::string> arguments{"run", Argument(tree.Path()), "--record-journal", recorded};
        if (json) {
            arguments.push_back("--json");
        }
        const ToolResult killed = RunZantAddin(arguments);
        killer.join();
        ASSERT_NE(child, 0u) << "the add-in never reached its InitializeAddin";
        EXPECT_EQ(killed.status, 1) << killed.out;
        if (json) {
            EXPECT_TRUE(IsJson(killed.out)) << killed.out;
            EXPECT_CONTAINS(killed.out, "\"completed\":false");
            EXPECT_CONTAINS(killed.out, "\"timedOut\":false},\"underway\":\"Hanger\",\"underwayStep\":{\"id\":\"Hanger\","
                                        "\"what\":\"load\",\"text\":\"loading Hanger (2 of 2)\"}");
        } else {
            const std::string last = "\nloading Hanger (2 of 2)\n\nThe run did not finish: ";
            EXPECT_CONTAINS(killed.out, last);
            EXPECT_CONTAINS(killed.out, " while Hanger was being loaded.\nThe step under way: loading Hanger (2 of 2)\n");
        }
    }

    const ToolResult next = RunZantAddin({"run", Argument(tree.Path()), "--journal", journal, "--noload", "Hanger"});
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(next.out.rfind("Crash guard: journal " + journal +
                                 "; the last run using it died in the InitializeAddin of Hanger (Hanger name) "
                                 "(--noload Hanger passes it over)\n",
                             0),
              0u)
        << next.out;
}

std::string FileBytes(const std::wstring& path)
{
    std::ifstream in(Native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tool pointed at a host's journal: reading it, as often as it likes, leaves the host its
// record byte for byte; the run does not record into it; only `journal --clear` clears it.
TEST(ToolRunGuard, ReadingAJournalNeverChangesIt)
{
    TempTree tree;
    tree.WriteDescriptor("First.addin", AddinDescriptor(L"First", L"A", false, true));
    tree.WriteDescriptor("Aborter.addin", AddinDescriptor(L"Aborter", L"AbortInit", true, false, {L"First"}));
    const std::wstring journal = tree.Path("host.journal");
    const std::string path = Argument(journal);
    ASSERT_EQ(RunZantAddin({"run", Argument(tree.Path()), "--record-journal", path}).status, 1);  // the host's death
    const std::string bytes = FileBytes(journal);
    const std::string death = "Crash guard: journal " + path +
                              "; the last run using it died in the InitializeAddin of Aborter (Aborter name) "
                              "(--noload Aborter passes it over)\n";

    for (int i = 0; i < 2; ++i) {
        const ToolResult read = RunZantAddin({"run", Argument(tree.Path()), "--journal", path, "--noload", "Aborter"});
        EXPECT_EQ(read.status, 0) << read.out;
        EXPECT_EQ(read.out.rfind(death, 0), 0u) << i << ": " << read.out;
    }
    const ToolResult shown = RunZantAddin({"journal", path});
    EXPECT_EQ(shown.status, 1) << shown.out;  // it names a death
    EXPECT_EQ(shown.out, death);
    const ToolResult json = RunZantAddin({"journal", path, "--json"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_EQ(json.out, "{\"version\":1,\"command\":\"journal\",\"journal\":{\"path\":\"" + InJson(journal) +
                            "\",\"opened\":true,\"held\":false,\"lastRun\":{\"step\":\"InitializeAddin\",\"id\":\"Aborter\","
                            "\"name\":\"Aborter name\"}},\"warnings\":[],\"status\":1}\n");
    // Recording into it would clear it: refused, and the run goes on without the guard.
    const ToolResult recorded = RunZantAddin({"run", Argument(tree.Path()), "--record-journal", path, "--noload", "Aborter"});
    EXPECT_EQ(recorded.status, 1) << recorded.out;
    EXPECT_EQ(recorded.out.rfind("Crash guard: the journal " + path +
                                     " names a run that died in the InitializeAddin of Aborter (Aborter name); this run "
                                     "does not record into it (read it with --journal, clear it with zant-addin journal "
                                     "--clear); loading without the guard\n",
                                 0),
              0u)
        << recorded.out;
    EXPECT_EQ(FileBytes(journal), bytes) << "reading the journal changed it";

    const ToolResult cleared = RunZantAddin({"journal", "--clear", path});
    EXPECT_EQ(cleared.status, 0) << cleared.out;
    EXPECT_EQ(cleared.out, death + "Cleared: the next start using it learns nothing from it\n");
    const ToolResult after = RunZantAddin({"journal", path});
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_EQ(after.out, "Crash guard: journal " + path + "; the last run using it ended cleanly\n");
}

// Files that are not journals are read as nothing and left alone, by `run --journal` and by
// `journal` (with --clear too).
TEST(ToolRunGuard, AFileThatIsNotAJournalIsReportedAndLeftAlone)
{
    TempTree tree;
    tree.WriteDescriptor("First.addin", AddinDescriptor(L"First", L"A", false, true));
    const std::string settings = "<?xml version=\"1.0\"?>\n<Settings/>\n";
    const std::wstring file = tree.WriteBytes("settings.xml", settings);
    const std::string path = Argument(file);
    const std::string warning = "warning AddinManager(717) zant::AddinManager::ReadCrashJournal: " + path +
                                "不是崩溃保护日志文件，未改动\n";

    const ToolResult run = RunZantAddin({"run", Argument(tree.Path()), "--journal", path});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_CONTAINS(run.out, "Crash guard: the journal " + path + " could not be read (see the warning)\n");
    EXPECT_CONTAINS(run.out, warning);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"journal", path},
                                                       std::vector<std::string>{"journal", "--clear", path}}) {
        const ToolResult shown = RunZantAddin(arguments);
        EXPECT_EQ(shown.status, 1) << shown.out;
        EXPECT_EQ(shown.out.rfind(warning, 0), 0u) << shown.out;
        EXPECT_CONTAINS(shown.out, "Crash guard: the journal " + path + " could not be read (see the warning)\n");
    }
    EXPECT_EQ(FileBytes(file), settings);
}

// A journal a running process holds: reading it says so, and names the step under way there as
// what it is, not as a death; taking it is refused; once the process is killed, it is a death.
TEST(ToolRunGuard, AJournalARunningProcessHoldsIsReadAsAStepUnderWay)
{
    TempTree tree;
    tree.WriteDescriptor("Hanger.addin", AddinDescriptor(L"Hanger", L"HangInit", true));
    const std::wstring marker = tree.Path("marker");
    const std::wstring journal = tree.Path("journal");
    const std::string path = Argument(journal);
    ASSERT_TRUE(os::WriteEnvironmentVariable(L"ZANT_TEST_MARKER", StringUtil::ToWString(Native(marker).string())));
    const std::wstring tool = ExecutableDirectory() + L"zant-addin" + StringUtil::ToWString(ZANT_TEST_EXECUTABLE_SUFFIX);
    os::ChildProcess hung =
        os::StartProgram(tool, {L"run", L"--in-process", L"--record-journal", journal, L"--", tree.Path()});
    ASSERT_TRUE(hung);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(Native(marker)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool reached = std::filesystem::exists(Native(marker));
    const ToolResult live = RunZantAddin({"journal", path});
    const ToolResult liveJson = RunZantAddin({"journal", path, "--json"});
    const ToolResult taken = RunZantAddin({"journal", "--clear", path});
    os::KillProcess(hung);
    EXPECT_EQ(os::WaitProcess(hung)->Status(), 137);
    ASSERT_TRUE(reached) << "the add-in never reached its InitializeAddin";

    EXPECT_EQ(live.status, 0) << live.out;
    EXPECT_EQ(live.out, "Crash guard: journal " + path +
                            "; a running process holds it, now in the InitializeAddin of Hanger (Hanger name)\n");
    EXPECT_CONTAINS(liveJson.out, "\"opened\":true,\"held\":true,\"lastRun\":{\"step\":\"InitializeAddin\"");
    EXPECT_EQ(taken.status, 1) << taken.out;
    EXPECT_CONTAINS(taken.out, "warning AddinManager(723) zant::AddinManager::EnableCrashGuard: 崩溃保护日志文件" + path +
                                   "正被另一进程使用\n");
    EXPECT_CONTAINS(taken.out, "Not cleared (see the warning)\n");

    const ToolResult dead = RunZantAddin({"journal", path});
    EXPECT_EQ(dead.status, 1) << dead.out;
    EXPECT_EQ(dead.out, "Crash guard: journal " + path +
                            "; the last run using it died in the InitializeAddin of Hanger (Hanger name) "
                            "(--noload Hanger passes it over)\n");
}

}  // namespace
}  // namespace zant::test
