// Rejected descriptors as the manager's reader explains them and the tool shows them: positions in
// UTF-16 descriptors count characters, a surrogate that is not half of a pair is one character of
// its own, and what a descriptor whose module is missing says is what the reader read in it.
#include "Descriptors.h"

#include "zant/addin/internal/DescriptorWalk.h"
#include "zant/test/Files.h"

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
            detail::ReadFailure failure;
            EXPECT_TRUE(detail::ExplainUnparsed(Utf16("<Addin><Id>", each.units, "</Ix>", little), failure)) << each.name;
            EXPECT_EQ(failure.reason, "Start-end tags mismatch") << each.name;
            EXPECT_EQ(failure.line, 1) << each.name;
            EXPECT_EQ(failure.column, each.column) << each.name << (little ? ", little-endian" : ", big-endian");
        }
    }
    // A lone surrogate becomes U+FFFD in the text positions are counted in, never a raw byte.
    EXPECT_EQ(detail::DescriptorTextAsUtf8(Utf16("<Id>", u"\xDC80", "</Id>", true)), "<Id>\xEF\xBF\xBD</Id>");
    // Bytes that parse as UTF-8 have no position: the reader's detection of the encoding differed.
    detail::ReadFailure failure;
    EXPECT_FALSE(detail::ExplainUnparsed("<Addin/>", failure));
    EXPECT_EQ(failure.line, 0);
    EXPECT_FALSE(failure.reason.empty());
}

// Each field as the manager's reader takes it (the first element of a name, texts untrimmed,
// dependencies ascending and once, only the direct Dependency children of the first
// Dependencies) is what the tool shows of a descriptor whose module is missing.
TEST(RejectedDescriptor, DocumentThatReadsSaysWhatTheManagersReaderReadsInIt)
{
    const char* const documents[] = {
        "<Addin><Id> Sketch </Id><Company>Zant</Company><Name>Sketch &amp; tools</Name>"
        "<ModuleGroup>{0C4B1D6A-3E2F-4A5B-8C7D-9E0F1A2B3C4D}</ModuleGroup><RelativePath>m/S.module</RelativePath>"
        "<LoadAtStartUp>TRUE</LoadAtStartUp><Intrinsic>yes</Intrinsic>"
        "<Dependencies><Dependency>B</Dependency><Dependency>A</Dependency><Dependency>B</Dependency>"
        "<Dependency/><Group><Dependency>Deep</Dependency></Group></Dependencies>"
        "<Dependencies><Dependency>Second</Dependency></Dependencies><Dependency>Direct</Dependency></Addin>",
        "<Addin><Name>first</Name><Name>second</Name><!-- a comment --><Id><![CDATA[C]]></Id>"
        "<Intrinsic>1</Intrinsic><RelativePath></RelativePath></Addin>",
        "<Addin/>",
    };
    test::TempTree tree;
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        const std::wstring path = tree.WriteBytes("d.addin", document);
        detail::DescriptorRecord read;
        ASSERT_EQ(detail::ReadDescriptorFile(path, tree.Path("no-host/"), read), detail::ReadOutcome::ModuleMissing);
        detail::ReadFlagTexts(read);
        const DirectoryScan scan =
            ScanDirectories(*static_cast<AddinManager*>(AddinManager::GetInstance()), tree.Path("no-host/"), {path});
        ASSERT_EQ(scan.descriptors.size(), 1u);
        const DescriptorEntry& entry = scan.descriptors.front();
        ASSERT_EQ(entry.status, DescriptorStatus::ModuleMissing);
        const detail::DescriptorRecord& explained = entry.record;
#define ZANT_DESCRIPTOR_GUID(element, member) \
    EXPECT_EQ(GuidUtils::ToString(explained.member), GuidUtils::ToString(read.member)) << element;
#define ZANT_DESCRIPTOR_MODULE(element, member, path, listed, json, heading) \
    EXPECT_EQ(explained.member, read.member) << element;                     \
    EXPECT_EQ(explained.path, read.path) << element;
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) \
    EXPECT_EQ(explained.member, read.member) << element;                    \
    EXPECT_EQ(explained.value, read.value) << element;
#define ZANT_DESCRIPTOR_ELEMENT(element, member) EXPECT_EQ(explained.member, read.member) << element;
#include "zant/addin/internal/DescriptorFields.inc"
    }
}

}  // namespace
}  // namespace zant::tool
