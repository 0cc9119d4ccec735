// The warning catalogue: every row formats and reads back, every row says what it means, and the
// public view of it is the same table.
#include "zant/addin/internal/WarningCatalog.h"

#include "zant/addin/AddinWarnings.h"

#include "zant/platform/StringUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <utility>

namespace zant::warnings {
namespace {

// Slot values that hold the fixed phrases of other rows, so that a reader which cut at the wrong
// phrase would be caught.
std::wstring SampleValue(const std::string& slot, int index)
{
    return L"x" + StringUtil::ToWString(slot) + std::to_wstring(index) + L"不存在/失败";
}

TEST(WarningCatalog, EveryRowFormatsAndReadsBackWithItsSlots)
{
    ASSERT_FALSE(AllRows().empty());
    for (const WarningRow& row : AllRows()) {
        SCOPED_TRACE(std::to_string(row.line) + " " + row.function);
        const std::vector<std::string> names = SlotNames(row.pattern);
        std::vector<std::wstring> values;
        for (std::size_t i = 0; i < names.size(); ++i) {
            values.push_back(SampleValue(names[i], static_cast<int>(i)));
        }
        std::wstring message;
        switch (values.size()) {
        case 0: message = Format(row.warning, {}); break;
        case 1: message = Format(row.warning, {values[0]}); break;
        case 2: message = Format(row.warning, {values[0], values[1]}); break;
        case 3: message = Format(row.warning, {values[0], values[1], values[2]}); break;
        default: FAIL() << "a row with more slots than the test fills";
        }
        // A row of any operation is read back under the name of one; a refusal, which no warning
        // carries, as made from its row.
        std::string function = row.function;
        if (function.back() == '*') {
            function.replace(function.size() - 1, 1, "LoadAddin");
        }
        const auto parsed = row.kind == RowKind::Warning ? Parse(kSourceUnit, row.line, function, message)
                                                         : ParseAs(row, message);
        ASSERT_TRUE(parsed.has_value()) << StringUtil::ToString(message);
        EXPECT_EQ(parsed->row, &row);
        ASSERT_EQ(parsed->slots.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(parsed->slots[i].first, names[i]);
            EXPECT_EQ(parsed->Slot(names[i]), values[i]);
        }
        EXPECT_GT(std::string(row.explanation).size(), 20u) << "every row says what it means";
    }
}

TEST(WarningCatalog, RowsAreKnownByLineAndFunctionAndTheirSlotsNeverTouch)
{
    const std::set<std::string> known = {"id", "dependency", "path", "directory", "entry", "text", "position", "operation", "other"};
    std::set<std::pair<int, std::string>> keys;
    std::set<std::string> names;
    for (const WarningRow& row : AllRows()) {
        // A refusal has no line: it is known by its name, as every row is.
        EXPECT_TRUE(row.kind == RowKind::Refusal ? row.line == 0 : keys.insert({row.line, row.function}).second)
            << row.line << " " << row.function;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(FindRowByName(row.name), &row);
        EXPECT_EQ(&RowOf(row.warning), &row);
        for (const std::string& name : SlotNames(row.pattern)) {
            EXPECT_EQ(known.count(name), 1u) << name;
        }
        EXPECT_EQ(std::wstring(row.pattern).find(L"}{"), std::wstring::npos) << row.line;
        EXPECT_EQ(std::string(row.function).rfind("zant::AddinManager::", 0), 0u);
    }
}

TEST(WarningCatalog, MessagesOfAnotherFormOrUnitAreNotRead)
{
    const WarningRow& cycle = RowOf(Warning::DependencyCycle);
    EXPECT_FALSE(Parse(kSourceUnit, cycle.line, cycle.function, L"ID为A有别的问题"));
    EXPECT_FALSE(Parse("FileSystem", cycle.line, cycle.function, L"ID为A存在循环依赖"));
    EXPECT_FALSE(Parse(kSourceUnit, cycle.line + 1, cycle.function, L"ID为A存在循环依赖"));
    const auto parsed = Parse(kSourceUnit, cycle.line, cycle.function, L"ID为存在循环依赖");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Slot("id"), L"") << "the empty id is an id";
}

// Where a slot holds the phrase that follows it, the first occurrence ends it, and the slot that
// closes the message takes what is left.
TEST(WarningCatalog, ASlotHoldingTheNextPhraseEndsAtItsFirstOccurrence)
{
    const std::wstring message = Format(Warning::DependencyMissing, {L"A", L"B的依赖项C"});
    const auto parsed = Parse(kSourceUnit, RowOf(Warning::DependencyMissing).line,
                              RowOf(Warning::DependencyMissing).function, message);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Slot("id"), L"A");
    EXPECT_EQ(parsed->Slot("dependency"), L"B的依赖项C");
}

// The documented table lists every warning the library can issue.
TEST(WarningCatalog, EveryRowIsInTheDocumentedTable)
{
    std::ifstream in(ZANT_SOURCE_DIR "/docs/warnings.md", std::ios::binary);
    ASSERT_TRUE(in) << "docs/warnings.md";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A row of the documented table starts with its line, or with two lines "A / B" for the two
    // overloads of LoadAddins; a refusal's with its name.
    for (const WarningRow& row : AllRows()) {
        const std::string line = std::to_string(row.line);
        const bool listed = row.kind == RowKind::Refusal
                                ? text.find("\n| `" + std::string(row.name) + "` |") != std::string::npos
                                : text.find("\n| " + line + " |") != std::string::npos ||
                                      text.find("\n| " + line + " / ") != std::string::npos ||
                                      text.find(" / " + line + " |") != std::string::npos;
        EXPECT_TRUE(listed) << row.line << " " << row.name;
    }
}

// The installed view: every row by index in the table's order, found by its line and function
// (a warning) and by its name, with the same pattern, slots and explanation.
TEST(WarningCatalog, ThePublicTableIsTheSameTable)
{
    ASSERT_EQ(GetAddinWarningCount(), static_cast<std::size_t>(AllRows().end() - AllRows().begin()));
    EXPECT_EQ(GetAddinWarning(GetAddinWarningCount()), nullptr);
    std::size_t index = 0;
    for (const WarningRow& row : AllRows()) {
        SCOPED_TRACE(row.name);
        const AddinWarningInfo* info = GetAddinWarning(index++);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, row.name);
        EXPECT_EQ(info->line, row.line);
        EXPECT_STREQ(info->function, row.function);
        EXPECT_EQ(std::wstring(info->pattern), std::wstring(row.pattern));
        EXPECT_STREQ(info->explanation, row.explanation);
        EXPECT_EQ(GetAddinWarningSlots(*info), SlotNames(row.pattern));
        EXPECT_EQ(FindAddinWarningByName(row.name), info);
        if (row.kind == RowKind::Warning) {
            EXPECT_EQ(info->kind, AddinNoticeKind::Warning);
            std::string function = row.function;
            if (function.back() == '*') {
                function.replace(function.size() - 1, 1, "EnableCrashGuard");
            }
            EXPECT_EQ(FindAddinWarning(row.line, function.c_str()), info);
        } else {
            EXPECT_EQ(info->kind, AddinNoticeKind::Refusal);
            EXPECT_EQ(FindAddinWarning(row.line, row.function), nullptr) << "a refusal is no warning";
        }
    }
    EXPECT_EQ(FindAddinWarningByName("NoSuchRow"), nullptr);
    EXPECT_EQ(FindAddinWarning(169, "zant::AddinManager::LoadAddin"), nullptr);
    EXPECT_EQ(FindAddinWarning(169, nullptr), nullptr);
}

// A warning read back from what DebugMessageMgr got: its row's name and explanation, its slots by
// name, the add-in its message names; nothing for a text of another form or unit.
TEST(WarningCatalog, AWarningThatCameAnotherWayIsReadBackIntoARecord)
{
    DebugWarning warning;
    warning.file = kSourceUnit;
    warning.line = 173;
    warning.function = "zant::AddinManager::LoadAddinDependencies";
    warning.message = L"ID为Sketch的依赖项Geometry不存在";
    AddinWarningRecord record;
    ASSERT_TRUE(ReadAddinWarning(warning, record));
    EXPECT_STREQ(record.name, "DependencyMissing");
    EXPECT_STREQ(record.explanation, RowOf(Warning::DependencyMissing).explanation);
    EXPECT_TRUE(record.hasAddin);
    EXPECT_EQ(record.addinId, L"Sketch");
    EXPECT_EQ(record.Slot("dependency"), L"Geometry");
    EXPECT_EQ(record.scope, AddinRecordScope::None);
    EXPECT_EQ(record.message, warning.message);

    AddinWarningRecord untouched;
    untouched.message = L"kept";
    warning.message = L"ID为Sketch有别的问题";
    EXPECT_FALSE(ReadAddinWarning(warning, untouched));
    warning.file = "FileSystem";
    warning.message = L"ID为Sketch的依赖项Geometry不存在";
    EXPECT_FALSE(ReadAddinWarning(warning, untouched));
    EXPECT_EQ(untouched.message, L"kept");
}

}  // namespace
}  // namespace zant::warnings
