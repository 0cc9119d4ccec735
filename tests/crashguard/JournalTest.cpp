// The crash guard's journal in one process: its record read back whole or not at all, files that
// are not journals (or not the guard's to take) refused and left as they were, a journal read
// without being changed, and the record of each step of add-in code, an entry point that loads
// another add-in getting its record back when that load is done.
#include "zant/addin/internal/JournalRecord.h"

#include "zant/addin/AddinManager.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/CallbackHandler.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"
#include "zant/test/Recorder.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace zant::test {
namespace {

// Tests the crash guard's journal at two levels. The record tests encode a record to bytes in
// memory, decode it again and then damage the bytes. The journal tests let AddinManager write a
// file in a temporary tree, read it back with ReadFile while the guard is still on, and decode it
// with the same function. The guard is static state of AddinManager, so the tests that switch it
// on switch it off again at their end.
std::string ReadFile(const std::wstring& path)
{
    std::ifstream in(Native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tests write EXPECT_TRUE(a == b) because EXPECT_EQ compares inside GoogleTest's own
// templates. Argument-dependent lookup there searches the record's namespace, zant, and would not
// find an operator declared in this unnamed one.
bool operator==(const AddinGuardRecord& a, const AddinGuardRecord& b)
{
    return a.step == b.step && a.id == b.id && a.name == b.name;
}

TEST(JournalRecordTest, EveryRecordReadsBackAsWritten)
{
    const std::vector<AddinGuardRecord> records{
        {AddinGuardStep::None, L"", L""},
        {AddinGuardStep::LoadModule, L"Geometry", L"Geometry kernel"},
        {AddinGuardStep::InitializeAddin, L"草图", L"草图工具 \U0001F4D0"},
        {AddinGuardStep::UnInitializeAddin, L"", L"the empty id is an id"},
        {AddinGuardStep::InitializeAddin, std::wstring(3000, L'x'), L"longer than one block"},
        // Longer than the first reservation, in characters of three bytes: whole, not cut.
        {AddinGuardStep::InitializeAddin, std::wstring(2000, L'草'), std::wstring(700, L'图')},
        {AddinGuardStep::AddinLoadedEvent, L"Geometry", L"its AddinLoaded handlers"},
        {AddinGuardStep::AddinUnloadingEvent, L"Geometry", L"its AddinUnloading handlers"},
        {AddinGuardStep::FreeModule, L"Geometry", L"its static destructors"},
    };
    for (const AddinGuardRecord& record : records) {
        const std::string bytes = detail::EncodeJournalRecord(record);
        EXPECT_EQ(bytes.size() % detail::kJournalBlock, 0u);
        AddinGuardRecord back;
        ASSERT_TRUE(detail::DecodeJournalRecord(bytes, back)) << StringUtil::ToString(record.name);
        EXPECT_TRUE(back == record) << StringUtil::ToString(record.name);
    }
    EXPECT_EQ(detail::EncodeJournalRecord(records[1]).size(), detail::kJournalBlock) << "one small write per step";
}

TEST(JournalRecordTest, AnythingButAWholeRecordReadsAsNothing)
{
    const std::string good = detail::EncodeJournalRecord({AddinGuardStep::InitializeAddin, L"Geometry", L"Geometry kernel"});
    auto with = [&](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const std::vector<std::pair<const char*, std::string>> damaged{
        {"empty", ""},
        {"another file", "<?xml version=\"1.0\"?><Addin/>"},
        {"header cut", good.substr(0, 23)},
        {"texts cut", good.substr(0, 30)},
        {"a byte of the id changed", with(25, 'X')},
        {"unknown step", with(8, 7)},
        {"id length past the end", with(15, '\x7F')},
        {"name length past the end", with(19, '\x7F')},
        {"magic changed", with(0, 'z')},
    };
    for (const auto& [what, bytes] : damaged) {
        AddinGuardRecord record{AddinGuardStep::LoadModule, L"untouched", L"untouched"};
        EXPECT_FALSE(detail::DecodeJournalRecord(bytes, record)) << what;
        EXPECT_TRUE(record == (AddinGuardRecord{AddinGuardStep::LoadModule, L"untouched", L"untouched"})) << what;
    }
}

// A journal's header with a damaged record after it (a record cut short): still the journal.
TEST(JournalTest, AJournalWhoseRecordIsDamagedSaysNothingWasUnderWayAndIsCleared)
{
    TempTree tree;
    const std::wstring path = tree.WriteBytes("settings/addins.journal", "ZANTJRN1 but nothing after it");
    AddinGuardRecord last{AddinGuardStep::LoadModule, L"untouched", L"untouched"};
    ASSERT_TRUE(AddinManager::EnableCrashGuard(path, &last));
    EXPECT_TRUE(AddinManager::IsCrashGuardEnabled());
    EXPECT_TRUE(last == AddinGuardRecord{});

    AddinGuardRecord now{AddinGuardStep::LoadModule, L"untouched", L""};
    ASSERT_TRUE(detail::DecodeJournalRecord(ReadFile(path), now));
    EXPECT_TRUE(now == AddinGuardRecord{});
    AddinManager::DisableCrashGuard();
    EXPECT_FALSE(AddinManager::IsCrashGuardEnabled());
}

// A journal in a directory that is not there: the guard makes no directory (the host makes its
// settings directory, with the permissions it wants).
TEST(JournalTest, AJournalThatCannotBeOpenedIsWarnedAboutAndLeavesTheGuardOff)
{
    TempTree tree;
    WarningCapture warnings;
    const std::wstring path = tree.Path("missing/directory/addins.journal");
    AddinGuardRecord last{AddinGuardStep::LoadModule, L"untouched", L"untouched"};
    EXPECT_FALSE(AddinManager::EnableCrashGuard(path, &last));
    EXPECT_FALSE(AddinManager::IsCrashGuardEnabled());
    EXPECT_TRUE(last == (AddinGuardRecord{AddinGuardStep::LoadModule, L"untouched", L"untouched"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{715, "zant::AddinManager::EnableCrashGuard", L"无法打开崩溃保护日志文件" + path}}));
    EXPECT_FALSE(std::filesystem::exists(Native(tree.Path("missing"))));
}

// What the journal holds now.
AddinGuardRecord Held(const std::wstring& path)
{
    AddinGuardRecord record{AddinGuardStep::LoadModule, L"unreadable", L""};
    EXPECT_TRUE(detail::DecodeJournalRecord(ReadFile(path), record));
    return record;
}

// Reads the journal each time a load step ends, after the step's own code has returned.
class JournalAtEachLoadEnd : public IAddinLoadObserver {
public:
    explicit JournalAtEachLoadEnd(std::wstring path) : m_path(std::move(path)) {}
    void OnLoadFinished(const AddinLoadStep&, const AddinLoadOutcome&) override { seen.push_back(Held(m_path)); }
    std::vector<AddinGuardRecord> seen;

private:
    std::wstring m_path;
};

void ExpectRecords(const std::vector<AddinGuardRecord>& seen, const std::vector<AddinGuardRecord>& expected)
{
    EXPECT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size() && i < expected.size(); ++i) {
        EXPECT_TRUE(seen[i] == expected[i]) << i << ": step " << static_cast<int>(seen[i].step) << " of "
                                            << StringUtil::ToString(seen[i].id);
    }
}

// LoadsDependant's InitializeAddin loads Dependant: once Dependant's load is done the journal
// names LoadsDependant's entry again, and once both have returned it names nothing. Each
// AddinLoaded announcement runs handlers, add-in code too: the journal names it meanwhile.
TEST(JournalTest, ANestedLoadGivesTheEnclosingStepBackItsRecord)
{
    TempTree tree;
    tree.WriteDescriptor("config/LoadsDependant.addin", AddinDescriptor(L"LoadsDependant", L"LoadsDependant"));
    tree.WriteDescriptor("config/Dependant.addin", AddinDescriptor(L"Dependant", L"A"));
    IAddinManager* manager = IAddinManager::Get();
    static_cast<AddinManager*>(manager)->ReadAddins(tree.Path("config"));
    const std::wstring path = tree.Path("addins.journal");
    ASSERT_TRUE(AddinManager::EnableCrashGuard(path));

    std::vector<AddinGuardRecord> announced;
    CallbackHandler handler([&](IAddinEventArgs&) { announced.push_back(Held(path)); });
    JournalAtEachLoadEnd ends(path);
    AddinManager::SetLoadObserver(&ends);
    manager->GetAddinEvent()->AddHandler(&handler);
    EXPECT_EQ(manager->LoadAddin(L"LoadsDependant"), Succeeded);
    manager->GetAddinEvent()->RemoveHandler(&handler);
    AddinManager::SetLoadObserver(nullptr);

    ExpectRecords(ends.seen, {
                                 {AddinGuardStep::InitializeAddin, L"LoadsDependant", L"LoadsDependant name"},  // Dependant's end
                                 {AddinGuardStep::None, L"", L""},                                              // LoadsDependant's
                             });
    ExpectRecords(announced, {
                                 {AddinGuardStep::AddinLoadedEvent, L"Dependant", L"Dependant name"},
                                 {AddinGuardStep::AddinLoadedEvent, L"LoadsDependant", L"LoadsDependant name"},
                             });
    AddinManager::DisableCrashGuard();
}

// UnLoadAddin announces the unload to handlers before it frees the module: the journal names
// that step while they run, and nothing once the add-in is gone.
TEST(JournalTest, AnAddinUnloadingHandlerIsNamedWhileItRuns)
{
    TempTree tree;
    tree.WriteDescriptor("config/A.addin", AddinDescriptor(L"A", L"A"));
    IAddinManager* manager = IAddinManager::Get();
    static_cast<AddinManager*>(manager)->ReadAddins(tree.Path("config"));
    ASSERT_EQ(manager->LoadAddin(L"A"), Succeeded);
    const std::wstring path = tree.Path("addins.journal");
    ASSERT_TRUE(AddinManager::EnableCrashGuard(path));

    std::vector<AddinGuardRecord> announced;
    CallbackHandler handler([&](IAddinEventArgs&) { announced.push_back(Held(path)); });
    manager->GetAddinEvent()->AddHandler(&handler);
    EXPECT_EQ(manager->UnLoadAddin(L"A", nullptr), Succeeded);
    manager->GetAddinEvent()->RemoveHandler(&handler);

    ExpectRecords(announced, {{AddinGuardStep::AddinUnloadingEvent, L"A", L"A name"}});
    EXPECT_TRUE(Held(path) == AddinGuardRecord{});
    AddinManager::DisableCrashGuard();
}

// A journal's bytes as a host leaves them when it dies in a step: the record, then the zeros of
// the reserved space.
std::string DeathJournal()
{
    std::string bytes = detail::EncodeJournalRecord({AddinGuardStep::InitializeAddin, L"Geometry", L"Geometry kernel"});
    bytes.resize(detail::kJournalReserve, '\0');
    return bytes;
}

// What a file that is not the guard's to take is, and what it must be left as.
struct RefusedFile {
    const char* name;
    // Makes the file (or link) in `tree`; the path to give, and the file whose bytes must stay
    // (or that must stay missing).
    std::function<bool(const TempTree& tree, std::wstring& path, std::wstring& watched)> make;
    int line;
    const char* function;
    std::wstring text;  // the message after the path, or before it for the lines that start with it
};

void PrintTo(const RefusedFile& refused, std::ostream* out)
{
    *out << refused.name;
}

const std::string kPrecious = "<?xml version=\"1.0\"?>\n<Settings>someone else's file</Settings>\n";

// A directory anybody may write to, with the sticky bit: each may remove only his own entries,
// and a name another user made in it is his.
std::wstring StickyDirectory(const TempTree& tree)
{
    const std::wstring directory = tree.MakeDirectory("shared");
    std::filesystem::permissions(Native(directory), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    return directory;
}

bool PlantLink(const std::wstring& link, const std::wstring& target)
{
    std::error_code error;
    std::filesystem::create_symlink(Native(target), Native(link), error);
    if (error) {
        return false;
    }
    GiveToAnotherUser(link);  // as root: another user's link, the case the kernel's own protection may miss
    return true;
}

class RefusedJournalTest : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedJournalTest, IsRefusedWithAWarningAndLeftByteForByte)
{
    const RefusedFile& refused = GetParam();
    TempTree tree;
    std::wstring path, watched;
    if (!refused.make(tree, path, watched)) {
        GTEST_SKIP() << "this system, or this user, cannot make that file";
    }
    const bool existed = std::filesystem::exists(Native(watched));
    const std::string before = existed ? ReadFile(watched) : std::string();
    const bool wasLink = std::filesystem::is_symlink(Native(path));

    WarningCapture warnings;
    AddinGuardRecord last{AddinGuardStep::LoadModule, L"untouched", L"untouched"};
    EXPECT_FALSE(AddinManager::EnableCrashGuard(path, &last));
    EXPECT_FALSE(AddinManager::IsCrashGuardEnabled());
    EXPECT_TRUE(last == (AddinGuardRecord{AddinGuardStep::LoadModule, L"untouched", L"untouched"}));
    const std::wstring message = refused.line == 717 ? path + refused.text : L"崩溃保护日志文件" + path + refused.text;
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{refused.line, refused.function, message}}));
    if (existed) {
        EXPECT_EQ(ReadFile(watched), before) << "its bytes changed";
        EXPECT_EQ(std::filesystem::file_size(Native(watched)), before.size());
    } else {
        EXPECT_FALSE(std::filesystem::exists(Native(watched))) << "it was created";
    }
    EXPECT_EQ(std::filesystem::is_symlink(Native(path)), wasLink);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedJournalTest,
    ::testing::Values(
        RefusedFile{"OtherBytes",
                    [](const TempTree& tree, std::wstring& path, std::wstring& watched) {
                        path = watched = tree.WriteBytes("settings/addins.journal", kPrecious);
                        return true;
                    },
                    717, "zant::AddinManager::EnableCrashGuard", L"不是崩溃保护日志文件，未改动"},
        RefusedFile{"LinkInAStickyDirectory",
                    [](const TempTree& tree, std::wstring& path, std::wstring& watched) {
                        watched = tree.WriteBytes("etc/precious.conf", kPrecious);
                        path = StickyDirectory(tree) + Separator() + L"addins.journal";
                        return PlantLink(path, watched);
                    },
                    719, "zant::AddinManager::EnableCrashGuard", L"是符号链接，拒绝使用"},
        RefusedFile{"LinkToAJournal",
                    [](const TempTree& tree, std::wstring& path, std::wstring& watched) {
                        watched = tree.WriteBytes("settings/real.journal", DeathJournal());
                        path = tree.Path("settings/addins.journal");
                        return PlantLink(path, watched);
                    },
                    719, "zant::AddinManager::EnableCrashGuard", L"是符号链接，拒绝使用"},
        // Following it would create the file it points at, wherever that is.
        RefusedFile{"LinkToNothing",
                    [](const TempTree& tree, std::wstring& path, std::wstring& watched) {
                        watched = tree.Path("created-by-root");
                        path = StickyDirectory(tree) + Separator() + L"addins.journal";
                        return PlantLink(path, watched);
                    },
                    719, "zant::AddinManager::EnableCrashGuard", L"是符号链接，拒绝使用"},
        RefusedFile{"AnotherUsersJournal",
                    [](const TempTree& tree, std::wstring& path, std::wstring& watched) {
                        path = watched = tree.WriteBytes("shared/addins.journal", DeathJournal());
                        return GiveToAnotherUser(path);
                    },
                    721, "zant::AddinManager::EnableCrashGuard", L"属于其他用户或有多个硬链接，拒绝使用"},
        RefusedFile{"AJournalWithASecondName",
                    [](const TempTree& tree, std::wstring& path, std::wstring& watched) {
                        path = watched = tree.WriteBytes("settings/addins.journal", DeathJournal());
                        std::error_code error;
                        std::filesystem::create_hard_link(Native(path), Native(tree.Path("settings/other")), error);
                        return !error;
                    },
                    721, "zant::AddinManager::EnableCrashGuard", L"属于其他用户或有多个硬链接，拒绝使用"}),
    [](const ::testing::TestParamInfo<RefusedFile>& param) { return std::string(param.param.name); });

// Reading is no use of the journal: what it names stays there for the host's next start, and a
// journal the guard holds can be read.
TEST(JournalTest, ReadingAJournalChangesNothing)
{
    TempTree tree;
    const std::wstring path = tree.WriteBytes("settings/addins.journal", DeathJournal());
    const AddinGuardRecord death{AddinGuardStep::InitializeAddin, L"Geometry", L"Geometry kernel"};
    WarningCapture warnings;
    for (int i = 0; i < 2; ++i) {
        AddinGuardRecord read;
        bool held = true;
        ASSERT_TRUE(AddinManager::ReadCrashJournal(path, read, &held));
        EXPECT_TRUE(read == death) << i;
        EXPECT_FALSE(held) << "nothing holds it: its record is a death";
    }
    EXPECT_EQ(ReadFile(path), DeathJournal());
    EXPECT_FALSE(AddinManager::IsCrashGuardEnabled());

    AddinGuardRecord last;
    ASSERT_TRUE(AddinManager::EnableCrashGuard(path, &last));
    EXPECT_TRUE(last == death) << "the reads took it away";
    AddinGuardRecord now{AddinGuardStep::LoadModule, L"untouched", L""};
    bool held = false;
    EXPECT_TRUE(AddinManager::ReadCrashJournal(path, now, &held));
    EXPECT_TRUE(now == AddinGuardRecord{});
    EXPECT_TRUE(held) << "the guard holds it";
    EXPECT_TRUE(AddinManager::IsCrashGuardEnabled());
    AddinManager::DisableCrashGuard();
    EXPECT_TRUE(warnings.Manager().empty());
}

TEST(JournalTest, WhatCannotBeReadIsWarnedAboutAndLeftAsItWas)
{
    TempTree tree;
    const std::wstring foreign = tree.WriteBytes("settings/foreign.journal", kPrecious);
    const std::wstring journal = tree.WriteBytes("settings/real.journal", DeathJournal());
    const std::wstring link = tree.Path("settings/link.journal");
    const bool linked = PlantLink(link, journal);
    const std::wstring missing = tree.Path("settings/missing.journal");
    const std::string function = "zant::AddinManager::ReadCrashJournal";
    const std::vector<std::pair<std::wstring, Warning>> cases{
        {missing, {729, function, L"无法读取崩溃保护日志文件" + missing}},
        {foreign, {717, function, foreign + L"不是崩溃保护日志文件，未改动"}},
        {link, {719, function, L"崩溃保护日志文件" + link + L"是符号链接，拒绝使用"}},
    };
    for (const auto& [path, warning] : cases) {
        if (path == link && !linked) {
            continue;  // no symbolic links here
        }
        WarningCapture warnings;
        AddinGuardRecord record{AddinGuardStep::LoadModule, L"untouched", L"untouched"};
        EXPECT_FALSE(AddinManager::ReadCrashJournal(path, record)) << StringUtil::ToString(path);
        EXPECT_TRUE(record == (AddinGuardRecord{AddinGuardStep::LoadModule, L"untouched", L"untouched"}));
        EXPECT_EQ(warnings.Manager(), std::vector<Warning>{warning});
    }
    EXPECT_EQ(ReadFile(foreign), kPrecious);
    EXPECT_FALSE(std::filesystem::exists(Native(missing)));
}

}  // namespace
}  // namespace zant::test
