// Tests of the wide-string key order zant::Utf16Less and the sets built on it.
#include "zant/common/WStringOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int Sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

struct OrderCase {
    const wchar_t* left;
    const wchar_t* right;
    int expected;  // the sign of Compare(left, right)
};

// Pairs that sort by UTF-16 code units. The supplementary characters are the cases where
// code-point order (what wchar_t holds on Linux) and code-unit order part.
const OrderCase kOrderCases[] = {
    {L"B", L"a", -1},                                  // upper case before lower case
    {L"Z", L"a", -1},
    {L"a", L"ab", -1},                                 // a prefix before its extensions
    {L"ab", L"b", -1},
    {L"", L"a", -1},
    {L"", L"", 0},
    {L"abc", L"abc", 0},
    {L"\u4E2D", L"\U0001F600", -1},                    // below the surrogates: first
    {L"\uD7FF", L"\U0001F600", -1},
    {L"\U0001F600", L"\uE000", -1},                    // a surrogate pair sorts before U+E000..U+FFFF
    {L"\U0001F600", L"\uFF21", -1},
    {L"\U0001F600", L"\uFFFF", -1},
    {L"x\U0001F600", L"x\uFF21", -1},                  // the same after a common prefix
    {L"\U0001F600\U0001F600", L"\U0001F600\uFF21", -1},
    {L"\U0001F600z", L"\uFF21a", -1},                  // the first difference decides
    {L"\U00010000", L"\U0010FFFF", -1},                // two surrogate pairs: code-point order
    {L"\U0001F600", L"\U0001F601", -1},
    {L"\U0001F600", L"\U0001F600a", -1},               // prefix ending in a supplementary character
    {L"\U0001F600", L"\U0001F600", 0},
    // Lone surrogates (undecodable bytes become U+DC80..U+DCFF) sort as the units they are.
    {L"\U0001F600", L"\xDC80", -1},
    {L"\xD83D", L"\U0001F600", -1},                    // a lone high surrogate before the pair it begins
    {L"\xD83Dz", L"\U0001F600", -1},
    // Long common prefixes, the first difference at an even and at an odd unit, before and
    // after the end of the shorter text.
    {L"Zant.Bench.A1", L"Zant.Bench.A2", -1},
    {L"Zant.Bench.Ab1", L"Zant.Bench.Ab0", 1},
    {L"Zant.Bench.Core", L"Zant.Bench.Core.", -1},
    {L"Zant.Bench.Cor", L"Zant.Bench.Core", -1},
    {L"Zant.Bench.\U0001F600", L"Zant.Bench.\uFF21", -1},
    {L"Zant.Bench.x\U0001F600", L"Zant.Bench.x\uFF21", -1},
    {L"Zant.Bench.Core.Geometry", L"Zant.Bench.Core.Geometry", 0},
};

TEST(WStringOrderTest, ComparesByUtf16CodeUnits)
{
    const zant::Utf16Less less;
    for (const OrderCase& c : kOrderCases) {
        const std::wstring left = c.left;
        const std::wstring right = c.right;
        SCOPED_TRACE(testing::Message() << "case " << (&c - kOrderCases));
        EXPECT_EQ(Sign(zant::Utf16Less::Compare(left, right)), c.expected);
        EXPECT_EQ(Sign(zant::Utf16Less::Compare(right, left)), -c.expected);
        EXPECT_EQ(less(left, right), c.expected < 0);
        EXPECT_EQ(less(right, left), c.expected > 0);
    }
}

// Texts long enough to be compared several units at a time: the first difference at every
// position (inside a block, at its edges, in the units after the last whole block) decides by the
// unit's value, not by its bytes, whatever differs after it; a prefix sorts first.
TEST(WStringOrderTest, LongTextsAreOrderedByTheirFirstDifferenceWhereverItLies)
{
    const std::wstring base = L"Zant.Bench.Load.A00042x";
    struct Difference {
        unsigned long left;
        unsigned long right;
        int expected;
    };
    std::vector<Difference> differences = {
        {L'a', L'b', -1},
        {0x0162, 0x0263, -1},  // the low bytes alone would say otherwise
        {0x0163, 0x0062, 1},
    };
    if constexpr (sizeof(wchar_t) == 4) {
        differences.push_back({0xFFFF, 0x10000, 1});  // BMP against supplementary: code units decide
    }
    for (std::size_t position = 0; position < base.size(); ++position) {
        for (const Difference& d : differences) {
            std::wstring left = base;
            std::wstring right = base;
            left[position] = static_cast<wchar_t>(d.left);
            right[position] = static_cast<wchar_t>(d.right);
            if (position + 1 < base.size()) {
                (d.expected < 0 ? left : right)[position + 1] = L'~';  // a later difference the other way
            }
            SCOPED_TRACE(testing::Message() << "position " << position << ", units " << std::hex << d.left << " and "
                                            << d.right);
            EXPECT_EQ(Sign(zant::Utf16Less::Compare(left, right)), d.expected);
            EXPECT_EQ(Sign(zant::Utf16Less::Compare(right, left)), -d.expected);
        }
        const std::wstring prefix = base.substr(0, position);
        EXPECT_EQ(Sign(zant::Utf16Less::Compare(prefix, base)), -1) << "prefix of " << position;
        EXPECT_EQ(Sign(zant::Utf16Less::Compare(base, prefix)), 1) << "prefix of " << position;
        EXPECT_EQ(zant::Utf16Less::Compare(prefix, std::wstring(prefix)), 0) << "prefix of " << position;
    }
}

TEST(WStringOrderTest, SetKeepsEachTextOnceInCodeUnitOrder)
{
    const zant::WStringSet set = {L"b", L"\uFF21", L"B", L"ab", L"\U0001F600", L"a", L"b", L"\u4E2D", L""};
    const std::vector<std::wstring> expected = {L"", L"B", L"a", L"ab", L"b", L"\u4E2D", L"\U0001F600", L"\uFF21"};
    EXPECT_EQ(std::vector<std::wstring>(set.begin(), set.end()), expected);
}

}  // namespace
