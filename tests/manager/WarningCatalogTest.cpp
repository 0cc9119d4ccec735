// The warning catalogue: every row formats and reads back, and every row says what it means.
#include "zant/addin/internal/WarningCatalog.h"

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
        // A row of any operation is read back under the name of one.
        std::string function = row.function;
        if (function.back() == '*') {
            function.replace(function.size() - 1, 1, "LoadAddin");
        }
        const auto parsed = Parse(kSourceUnit, row.line, function, message);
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
    for (const WarningRow& row : AllRows()) {
        EXPECT_TRUE(keys.insert({row.line, row.function}).second) << row.line << " " << row.function;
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
    // overloads of LoadAddins.
    for (const WarningRow& row : AllRows()) {
        const std::string line = std::to_string(row.line);
        const bool listed = text.find("\n| " + line + " |") != std::string::npos ||
                            text.find("\n| " + line + " / ") != std::string::npos ||
                            text.find(" / " + line + " |") != std::string::npos;
        EXPECT_TRUE(listed) << row.line;
    }
}

}  // namespace
}  // namespace zant::warnings
