// The explanation of a rejected descriptor from its bytes: positions in UTF-16 descriptors
// count characters, and a surrogate that is not half of a pair is one character of its own.
#include "RejectedDescriptor.h"

#include <gtest/gtest.h>

namespace zant::tool {
namespace {

// ASCII text around one UTF-16 code unit (or a pair), little- or big-endian, with a byte-order mark.
std::string Utf16(const std::string& before, std::u16string units, const std::string& after, bool little)
{
    std::u16string text(before.begin(), before.end());
    text += units;
    text += std::u16string(after.begin(), after.end());
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

TEST(RejectedDescriptor, SurrogatesCountAsTheCharactersTheyMake)
{
    // The end tag's name starts after "<Addin><Id>", the character(s) in question and "</".
    const struct {
        const char* name;
        std::u16string units;
        int column;
    } cases[] = {
        {"pair", u"\U0001F600", 15},
        {"high surrogate before a letter", u"\xD800X", 16},
        {"high surrogate at the end of the text", u"\xD800", 15},
        {"low surrogate alone", u"\xDC80", 15},
        {"low surrogate before a high one", u"\xDC00\xD800", 16},
    };
    for (const auto& each : cases) {
        for (const bool little : {true, false}) {
            DescriptorEntry entry;
            entry.path = L"x.addin";
            ExplainRejectedDescriptor(Utf16("<Addin><Id>", each.units, "</Ix>", little), entry);
            EXPECT_EQ(entry.status, DescriptorStatus::Unreadable) << each.name;
            EXPECT_EQ(entry.line, 1) << each.name;
            EXPECT_EQ(entry.column, each.column) << each.name << (little ? ", little-endian" : ", big-endian");
        }
    }
    // A lone surrogate in a document that reads becomes U+FFFD in what it says, never a raw byte.
    DescriptorEntry entry;
    entry.path = L"x.addin";
    ExplainRejectedDescriptor(Utf16("<Addin><Id>", u"\xDC80", "</Id></Addin>", true), entry);
    EXPECT_EQ(entry.status, DescriptorStatus::ModuleMissing);
    EXPECT_EQ(entry.id, L"\xFFFD");
}

}  // namespace
}  // namespace zant::tool
