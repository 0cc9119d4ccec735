// Tests of the text helpers of ZantDevService: StringUtil and GuidUtils.
#include "zant/platform/GuidUtils.h"
#include "zant/platform/StringUtil.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using zant::Guid;
using zant::GuidUtils;
using zant::StringUtil;

// Descriptor flags go through ToBool, so anything but the two accepted spellings must be false.
TEST(StringUtilTest, ToBoolAcceptsOnlyTrueAndOne)
{
    // Case is folded for ASCII letters, but nothing is trimmed and no number is parsed: " true"
    // and "01" are both false.
    const struct {
        const wchar_t* text;
        bool expected;
    } cases[] = {
        {L"true", true},   {L"TRUE", true},    {L"tRuE", true},   {L"1", true},
        {L"", false},      {L"false", false},  {L"0", false},     {L"01", false},
        {L" true", false}, {L"true ", false},  {L"truee", false}, {L"tru", false},
        {L"yes", false},   {L"\uFF54rue", false},  // a full-width 't' is not folded
    };
    for (const auto& c : cases) {
        // The quotes make leading and trailing spaces visible in a failure message.
        EXPECT_EQ(StringUtil::ToBool(c.text), c.expected) << "text: \"" << StringUtil::ToString(c.text) << "\"";
    }
}

TEST(StringUtilTest, EndWithIsExactAndCaseSensitive)
{
    // An empty ending matches any text, the empty one included, while a text shorter than the
    // ending never matches: "addin" lacks the dot of ".addin".
    const struct {
        const wchar_t* text;
        const wchar_t* end;
        bool expected;
    } cases[] = {
        {L"a.addin", L".addin", true}, {L".addin", L".addin", true}, {L"a.ADDIN", L".addin", false},
        {L"addin", L".addin", false},  {L"a.addin.bak", L".addin", false}, {L"", L"", true},
        {L"abc", L"", true},           {L"", L"a", false},          {L"\u914D\u7F6E.addin", L".addin", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::EndWith(c.text, c.end), c.expected)
            << StringUtil::ToString(c.text) << " / " << StringUtil::ToString(c.end);
    }
}

TEST(StringUtilTest, TrimSpaceRemovesOuterWhiteSpaceOnly)
{
    // Inner white space stays as it is. The last row gives explicit lengths because a literal
    // would otherwise stop at its null character: five characters go in, and the three left after
    // trimming still hold the null.
    const struct {
        std::wstring text;
        std::wstring expected;
    } cases[] = {
        {L"plugin_config", L"plugin_config"},
        {L"  plugin config \t", L"plugin config"},
        {L"\r\n\v\f dir\n", L"dir"},
        {L"\u3000dir\u3000", L"dir"},  // the ideographic space of Chinese input
        {L"\u00A0dir", L"\u00A0dir"},  // a no-break space is not white space here
        {L" \t\u3000 ", L""},
        {L"", L""},
        {std::wstring(L" a\0b ", 5), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::TrimSpace(c.text), c.expected) << StringUtil::ToString(c.text);
    }
}

TEST(StringUtilTest, ConvertsBetweenWideTextAndUtf8)
{
    // U+1F600 is two code units where wchar_t has 16 bits and one where it has 32, yet it must be
    // the same four bytes in UTF-8. The "b" after it is a separate literal because it would
    // otherwise be read as part of the hex escape.
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"zant::AddinManager", "zant::AddinManager"},
        {L"\u00E9", "\xC3\xA9"},
        {L"\u6A21\u5757\u4E0D\u5B58\u5728", "\xE6\xA8\xA1\xE5\x9D\x97\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8"},
        {L"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::ToString(c.wide), c.utf8);
        EXPECT_EQ(StringUtil::ToWString(c.utf8), c.wide);
    }
}

// The list d4 must not be longer than Data4, as the index is not checked; each call here passes
// eight bytes.
Guid MakeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::initializer_list<std::uint8_t> d4)
{
    Guid guid;
    guid.Data1 = d1;
    guid.Data2 = d2;
    guid.Data3 = d3;
    int i = 0;
    for (const std::uint8_t byte : d4) {
        guid.Data4[i++] = byte;
    }
    return guid;
}

// Each field holds different digits, so a swapped field or a reversed byte order changes the text.
const Guid kSample = MakeGuid(0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});

TEST(GuidUtilsTest, FromStringReadsTheUsualForms)
{
    // Braces are optional but come as a pair, and upper and lower case may be mixed freely.
    const wchar_t* const forms[] = {
        L"{01234567-89AB-CDEF-0123-456789ABCDEF}",
        L"01234567-89AB-CDEF-0123-456789ABCDEF",
        L"{01234567-89ab-cdef-0123-456789abcdef}",
        L"01234567-89aB-CdEf-0123-456789AbcDeF",
    };
    for (const wchar_t* form : forms) {
        EXPECT_EQ(GuidUtils::FromString(form), kSample) << StringUtil::ToString(form);
    }
    // The byte order of the text form is that of Windows: Data1..Data3 as numbers, Data4 as bytes.
    EXPECT_EQ(GuidUtils::FromString(L"00112233-4455-6677-8899-AABBCCDDEEFF"),
              MakeGuid(0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
}

TEST(GuidUtilsTest, FromStringGivesTheNullGuidForAnythingElse)
{
    // Several rows have the right length and can fail only on a closer check.
    // "-01-2345-6789-abcd-ef01-234567890123" has 36 characters with hyphens at 8, 13, 18 and 23,
    // as a good text has, so only its first eight characters, "-01-2345", give it away. The rows
    // with "+" and "0x" hold what a lenient number parser would accept as a sign or prefix.
    const wchar_t* const texts[] = {
        L"",
        L"{}",
        L"01234567-89AB-CDEF-0123-456789ABCDE",      // one digit short
        L"01234567-89AB-CDEF-0123-456789ABCDEF0",    // one digit too many
        L"{01234567-89AB-CDEF-0123-456789ABCDEF",    // unbalanced braces
        L"01234567-89AB-CDEF-0123-456789ABCDEF}",
        L"(01234567-89AB-CDEF-0123-456789ABCDEF)",
        L"{{01234567-89AB-CDEF-0123-456789ABCDEF}}",
        L" 01234567-89AB-CDEF-0123-456789ABCDEF",
        L"0123456789ABCDEF0123456789ABCDEF",         // no hyphens
        L"0123456-789AB-CDEF-0123-456789ABCDEF",     // a hyphen moved
        L"01234567-89AB-CDEF-0123-456789ABCDEG",     // not a hex digit
        L"01234567-89AB-CDEF-0123-4567+9ABCDEF",
        L"0x234567-89AB-CDEF-0123-456789ABCDEF",
        L"-01-2345-6789-abcd-ef01-234567890123",     // extra hyphens where digits belong
        L"01234567-89AB-CDEF-0123-456789AB\uFF23DEF",  // a full-width 'C'
    };
    for (const wchar_t* text : texts) {
        // The null Guid is the only sign of failure, so a caller cannot tell malformed text from
        // the text of the null Guid itself.
        EXPECT_TRUE(GuidUtils::FromString(text).IsNull()) << StringUtil::ToString(text);
    }
}

TEST(GuidUtilsTest, ToStringIsBracedUpperCaseAndReadsBack)
{
    EXPECT_EQ(GuidUtils::ToString(kSample), L"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(GuidUtils::ToString(Guid()), L"{00000000-0000-0000-0000-000000000000}");
    // The values probe the formatting: 0x0001 and 0x0A need their leading zeros, and bytes such as
    // 0xFF and 0x80 would print too wide if they were sign-extended.
    const Guid high = MakeGuid(0xFEDCBA98, 0xFFFF, 0x0001, {0xFF, 0x00, 0x10, 0x01, 0xA0, 0x0A, 0x7F, 0x80});
    // Data4 is split after two bytes: FF 00 forms the fourth group and the other six bytes form
    // the last.
    EXPECT_EQ(GuidUtils::ToString(high), L"{FEDCBA98-FFFF-0001-FF00-1001A00A7F80}");
    EXPECT_EQ(GuidUtils::FromString(GuidUtils::ToString(high)), high);
}

}  // namespace
