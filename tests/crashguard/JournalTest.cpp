// The crash guard's journal in one process: its record read back whole or not at all, a file
// that is not a journal, a journal that cannot be opened, and the record of an entry point that
// loads another add-in coming back when that load is done.
#include "JournalRecord.h"

#include "zant/addin/AddinManager.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/CallbackHandler.h"
#include "zant/test/Files.h"
#include "zant/test/Recorder.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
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
    // The cases cover both texts empty, text outside ASCII with one character beyond the 16-bit
    // range, an empty id that still belongs to a real step, and an id of 3000 characters that
    // needs more than one block.
    const std::vector<AddinGuardRecord> records{
        {AddinGuardStep::None, L"", L""},
        {AddinGuardStep::LoadModule, L"Geometry", L"Geometry kernel"},
        {AddinGuardStep::InitializeAddin, L"草图", L"草图工具 \U0001F4D0"},
        {AddinGuardStep::UnInitializeAddin, L"", L"the empty id is an id"},
        {AddinGuardStep::InitializeAddin, std::wstring(3000, L'x'), L"longer than one block"},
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
    // Apart from the first two entries, each one spoils a single thing in the same good record, so
    // a failure points at one check of the decoder. The 9 given for the step is the byte value
    // nine, not the digit character.
    const std::vector<std::pair<const char*, std::string>> damaged{
        {"empty", ""},
        {"another file", "<?xml version=\"1.0\"?><Addin/>"},
        {"header cut", good.substr(0, 23)},
        {"texts cut", good.substr(0, 30)},
        {"a byte of the id changed", with(25, 'X')},
        {"unknown step", with(8, 9)},
        {"id length past the end", with(15, '\x7F')},
        {"name length past the end", with(19, '\x7F')},
        {"magic changed", with(0, 'z')},
    };
    for (const auto& [what, bytes] : damaged) {
        // The record starts with values that differ from a default one, so the test also notices a
        // decoder that clears or half fills its output before it returns false.
        AddinGuardRecord record{AddinGuardStep::LoadModule, L"untouched", L"untouched"};
        EXPECT_FALSE(detail::DecodeJournalRecord(bytes, record)) << what;
        EXPECT_TRUE(record == (AddinGuardRecord{AddinGuardStep::LoadModule, L"untouched", L"untouched"})) << what;
    }
}

TEST(JournalTest, AFileThatIsNotAJournalSaysNothingWasUnderWayAndBecomesOne)
{
    TempTree tree;
    // The text opens with ZANTJRN1 and goes on as prose, so accepting a file on its first eight
    // bytes alone would fail this test.
    const std::wstring path = tree.WriteBytes("settings/addins.journal", "ZANTJRN1 but nothing after it");
    AddinGuardRecord last{AddinGuardStep::LoadModule, L"untouched", L"untouched"};
    ASSERT_TRUE(AddinManager::EnableCrashGuard(path, &last));
    EXPECT_TRUE(AddinManager::IsCrashGuardEnabled());
    EXPECT_TRUE(last == AddinGuardRecord{});

    // Enabling the guard must already have written a whole record with step None, before any
    // add-in is touched. The values set here would show if decoding left them alone.
    AddinGuardRecord now{AddinGuardStep::LoadModule, L"untouched", L""};
    ASSERT_TRUE(detail::DecodeJournalRecord(ReadFile(path), now));
    EXPECT_TRUE(now == AddinGuardRecord{});
    AddinManager::DisableCrashGuard();
    EXPECT_FALSE(AddinManager::IsCrashGuardEnabled());
}

TEST(JournalTest, AJournalThatCannotBeOpenedIsWarnedAboutAndLeavesTheGuardOff)
{
    TempTree tree;
    WarningCapture warnings;
    const std::wstring path = tree.Path("missing/directory/addins.journal");
    AddinGuardRecord last{AddinGuardStep::LoadModule, L"untouched", L"untouched"};
    EXPECT_FALSE(AddinManager::EnableCrashGuard(path, &last));
    EXPECT_FALSE(AddinManager::IsCrashGuardEnabled());
    // A failed open leaves the caller's record as it was, while the unreadable journal in the test
    // above resets it to the default.
    EXPECT_TRUE(last == (AddinGuardRecord{AddinGuardStep::LoadModule, L"untouched", L"untouched"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{715, "zant::AddinManager::EnableCrashGuard", L"无法打开崩溃保护日志文件" + path}}));
}

// LoadsDependant's InitializeAddin loads Dependant: while Dependant's load announces itself, the
// journal names LoadsDependant's entry again, and once both have returned it names nothing.
TEST(JournalTest, ANestedLoadGivesTheEnclosingStepBackItsRecord)
{
    TempTree tree;
    tree.WriteDescriptor("config/LoadsDependant.addin", AddinDescriptor(L"LoadsDependant", L"LoadsDependant"));
    tree.WriteDescriptor("config/Dependant.addin", AddinDescriptor(L"Dependant", L"A"));
    IAddinManager* manager = IAddinManager::Get();
    static_cast<AddinManager*>(manager)->ReadAddins(tree.Path("config"));
    const std::wstring path = tree.Path("addins.journal");
    ASSERT_TRUE(AddinManager::EnableCrashGuard(path));

    std::vector<AddinGuardRecord> seen;
    // The handler runs inside each load and reads the file itself, so it sees what a crash at that
    // moment would leave behind.
    CallbackHandler handler([&](IAddinEventArgs&) {
        AddinGuardRecord record;
        EXPECT_TRUE(detail::DecodeJournalRecord(ReadFile(path), record));
        seen.push_back(record);
    });
    manager->GetAddinEvent()->AddHandler(&handler);
    EXPECT_EQ(manager->LoadAddin(L"LoadsDependant"), Succeeded);
    manager->GetAddinEvent()->RemoveHandler(&handler);

    const std::vector<AddinGuardRecord> expected{
        {AddinGuardStep::InitializeAddin, L"LoadsDependant", L"LoadsDependant name"},  // Dependant loaded
        {AddinGuardStep::None, L"", L""},                                              // LoadsDependant loaded
    };
    EXPECT_EQ(seen.size(), expected.size());
    // The size check above does not stop the test, so the loop is bounded by both sizes. Stopping
    // there would skip the call that turns the guard off.
    for (std::size_t i = 0; i < seen.size() && i < expected.size(); ++i) {
        EXPECT_TRUE(seen[i] == expected[i]) << i << ": " << StringUtil::ToString(seen[i].id);
    }
    AddinManager::DisableCrashGuard();
}

}  // namespace
}  // namespace zant::test
