// Tests of reading one ".addin" descriptor into a record: fields, texts, dependencies, module path, rejections.
#include "zant/addin/AddinManager.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using zant::test::Descriptor;
using zant::test::ModuleName;
using zant::test::ModulePath;
using zant::test::TempTree;
using zant::test::Warning;

// Expected as the function name in the warnings that ReadAddin raises itself, as opposed to those
// of the directory walk.
const char kReadAddin[] = "zant::AddinManager::ReadAddin";

// Gives wide names and paths as narrow text, for building XML bodies, tree paths and failure
// messages.
std::string Narrow(const std::wstring& text)
{
    return zant::StringUtil::ToString(text);
}

// Keeps the container's iteration order, so the comparisons below check sorting and collapsed
// duplicates along with the contents.
std::vector<std::wstring> Dependencies(const zant::AddinInfo& info)
{
    return std::vector<std::wstring>(info.GetDependencies().begin(), info.GetDependencies().end());
}

// A descriptor document around `body`, whose module is the test add-in A beside the executable.
std::string AddinXml(const std::string& body)
{
    // The module path is always present and resolvable, because a module that cannot be found
    // would get the descriptor rejected. A case can therefore put just the elements under test
    // into the body.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Addin>\n  <RelativePath>" + Narrow(ModuleName(L"A")) +
           "</RelativePath>\n" + body + "\n</Addin>\n";
}

// A rejected read must not hand back a partly filled record: a document with <Id>X</Id> under a
// wrong root, for example, still has to give an empty id.
void ExpectEmptyRecord(const zant::AddinInfo& info)
{
    EXPECT_EQ(info.GetId(), L"");
    EXPECT_EQ(info.GetCompany(), L"");
    EXPECT_EQ(info.GetName(), L"");
    EXPECT_EQ(info.GetModulePath(), L"");
    EXPECT_FALSE(info.IsIntrinsic());
    EXPECT_FALSE(info.IsLoadAtStartUp());
    EXPECT_TRUE(info.GetDependencies().empty());
}

// GoogleTest builds a new fixture object for each test, so files and captured warnings do not
// carry over between tests. Within one test they do, which is why loops number their files and
// clear the warnings where they compare them per case.
class DescriptorTest : public ::testing::Test {
protected:
    // Reads a descriptor that must come back valid.
    zant::AddinInfo ReadValid(const std::wstring& path) const
    {
        // Starts false, so a read that never sets the flag fails the check.
        bool valid = false;
        zant::AddinInfo info = manager->ReadAddin(path, valid);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
        // functions returning void. After a failure the caller still gets the record and its own
        // checks run too.
        EXPECT_TRUE(valid) << Narrow(path);
        return info;
    }

    // Reads a descriptor that must be rejected; `valid` starts true to show that it is reset.
    void ExpectRejected(const std::wstring& path) const
    {
        bool valid = true;
        const zant::AddinInfo info = manager->ReadAddin(path, valid);
        EXPECT_FALSE(valid) << Narrow(path);
        ExpectEmptyRecord(info);
    }

    TempTree tree;
    zant::test::WarningCapture warnings;
    zant::AddinManager* manager = static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());
};

// --- Encodings ---------------------------------------------------------------------------------

using Writer = std::wstring (*)(const TempTree&, const std::string&, const Descriptor&);

struct Encoding {
    const char* name;
    // A plain function pointer, so the lambdas in the table must stay without captures to convert
    // to it.
    Writer write;
};

// The same descriptor is stored in three byte forms, and the parameterised test expects identical
// fields from all of them. A new encoding needs only another row here.
const Encoding kEncodings[] = {
    {"Utf8", [](const TempTree& tree, const std::string& path, const Descriptor& d) {
         return tree.WriteDescriptor(path, d);
     }},
    {"Utf8WithBom", [](const TempTree& tree, const std::string& path, const Descriptor& d) {
         // The three bytes are the UTF-8 byte order mark. They must not end up in the text read or
         // make the document unreadable.
         return tree.WriteBytes(path, "\xEF\xBB\xBF" + d.ToXml());
     }},
    {"Utf16WithBom", [](const TempTree& tree, const std::string& path, const Descriptor& d) {
         return tree.WriteDescriptorUtf16(path, d);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type. Without it, failures would show the parameter as raw bytes.
void PrintTo(const Encoding& encoding, std::ostream* out)
{
    *out << encoding.name;
}

class DescriptorEncodingTest : public DescriptorTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(DescriptorEncodingTest, FullDescriptorGivesEveryField)
{
    Descriptor descriptor;
    descriptor.id = L"SketchTools";
    descriptor.company = L"Zant 软件公司";
    // U+1F600 lies outside the basic plane: four bytes in UTF-8 and a surrogate pair in UTF-16, so
    // a conversion that handles single 16-bit units only would be caught.
    descriptor.name = L"草图工具 \U0001F600";
    descriptor.moduleGroup = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
    descriptor.relativePath = ModuleName(L"A");
    // The two flags get opposite values, so a reader that swapped their elements would fail.
    descriptor.loadAtStartUp = L"true";
    descriptor.intrinsic = L"false";
    // Unsorted and with a repeat on purpose: the four entries must come back as three, in the
    // order Core, Geometry, 几何.
    descriptor.dependencies = std::vector<std::wstring>{L"Geometry", L"Core", L"Geometry", L"几何"};

    const zant::AddinInfo info = ReadValid(GetParam().write(tree, "cfg/sketch.addin", descriptor));
    EXPECT_EQ(info.GetId(), L"SketchTools");
    EXPECT_EQ(info.GetCompany(), L"Zant 软件公司");
    EXPECT_EQ(info.GetName(), L"草图工具 \U0001F600");
    EXPECT_EQ(info.GetModulePath(), ModulePath(L"A"));
    EXPECT_TRUE(info.IsLoadAtStartUp());
    EXPECT_FALSE(info.IsIntrinsic());
    EXPECT_EQ(Dependencies(info), (std::vector<std::wstring>{L"Core", L"Geometry", L"几何"}));

    EXPECT_TRUE(warnings.All().empty());
    EXPECT_TRUE(manager->GetAllAddinIds().empty()) << "reading registers nothing";
}

// The generator turns each table name into part of a test name, so those names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Encodings, DescriptorEncodingTest, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& param) { return std::string(param.param.name); });

// --- Texts and flags ---------------------------------------------------------------------------

TEST_F(DescriptorTest, TextsAreTakenAsWritten)
{
    struct Case {
        std::wstring written;
        std::wstring read;
    };
    // Each text is written to id, company and name alike, so all three fields must follow the same
    // rule. Surrounding blanks survive when there is other text, but a text of blanks alone reads
    // as empty.
    const Case cases[] = {
        {L" A ", L" A "},
        {L"\tA\t", L"\tA\t"},
        {L"  two  spaces  ", L"  two  spaces  "},
        {L"   ", L""},                          // white space alone is no text
        {L"", L""},
        {L"a & b <c>", L"a & b <c>"},           // entity references decoded
        {L"line1\r\nline2", L"line1\nline2"},   // line ends normalised
        {L"中文名称", L"中文名称"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index);
        // The helper is used for its resolvable module; the id given here is overwritten on the
        // next line.
        Descriptor descriptor = zant::test::AddinDescriptor(L"unused", L"A");
        descriptor.id = descriptor.company = descriptor.name = c.written;
        const zant::AddinInfo info =
            ReadValid(tree.WriteDescriptor("texts/" + std::to_string(index++) + ".addin", descriptor));
        EXPECT_EQ(info.GetId(), c.read);
        EXPECT_EQ(info.GetCompany(), c.read);
        EXPECT_EQ(info.GetName(), c.read);
    }
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(DescriptorTest, DescriptorWithoutOptionalElementsIsValid)
{
    // Only the module path is set. ReadAddin accepts the missing id and returns it as empty, so a
    // valid result does not promise a usable id.
    Descriptor descriptor;
    descriptor.relativePath = ModuleName(L"B");
    const zant::AddinInfo info = ReadValid(tree.WriteDescriptor("bare.addin", descriptor));
    EXPECT_EQ(info.GetId(), L"");
    EXPECT_EQ(info.GetCompany(), L"");
    EXPECT_EQ(info.GetName(), L"");
    EXPECT_EQ(info.GetModulePath(), ModulePath(L"B"));
    EXPECT_FALSE(info.IsIntrinsic());
    EXPECT_FALSE(info.IsLoadAtStartUp());
    EXPECT_TRUE(info.GetDependencies().empty());
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(DescriptorTest, FlagsAreReadFromTheirOwnElementsUntrimmed)
{
    struct Case {
        std::wstring text;
        bool expected;
    };
    // Only "1" and "true" in any of the tested letter cases count as set. Anything else is false
    // without a warning or rejection, including " true" with its space and "2".
    const Case cases[] = {{L"true", true},   {L"TRUE", true},   {L"True", true},   {L"1", true},
                          {L"false", false}, {L"0", false},     {L"yes", false},   {L"", false},
                          {L" true", false}, {L"true ", false}, {L"2", false}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        // One flag is set and the other left out, first one way round and then the other. This
        // shows that both follow the same rule and that neither is filled from the other's
        // element.
        Descriptor startUp;
        startUp.relativePath = ModuleName(L"A");
        startUp.loadAtStartUp = c.text;
        const zant::AddinInfo startUpInfo =
            ReadValid(tree.WriteDescriptor("flags/startup" + std::to_string(index) + ".addin", startUp));
        EXPECT_EQ(startUpInfo.IsLoadAtStartUp(), c.expected);
        EXPECT_FALSE(startUpInfo.IsIntrinsic());

        Descriptor intrinsic;
        intrinsic.relativePath = ModuleName(L"A");
        intrinsic.intrinsic = c.text;
        // The index moves on only here, so both files of one case share a number.
        const zant::AddinInfo intrinsicInfo =
            ReadValid(tree.WriteDescriptor("flags/intrinsic" + std::to_string(index++) + ".addin", intrinsic));
        EXPECT_EQ(intrinsicInfo.IsIntrinsic(), c.expected);
        EXPECT_FALSE(intrinsicInfo.IsLoadAtStartUp());
    }
}

// --- Which elements count ----------------------------------------------------------------------

TEST_F(DescriptorTest, ElementsCountOnlyWhereTheFormatPutsThem)
{
    struct Case {
        const char* name;
        std::string body;
        std::wstring id;
        std::vector<std::wstring> dependencies;
    };
    // Dependencies come only from direct children of the first Dependencies element. In the nested
    // case, A inside Group is passed over while its sibling B is kept. An empty Dependency is not
    // skipped but adds the empty id, which sorts first.
    const Case cases[] = {
        {"duplicates collapse and are sorted",
         "<Id>X</Id><Dependencies><Dependency>B</Dependency><Dependency>A</Dependency><Dependency>B</Dependency>"
         "</Dependencies>",
         L"X", {L"A", L"B"}},
        {"an empty Dependency is the empty id",
         "<Dependencies><Dependency/><Dependency>A</Dependency><Dependency></Dependency></Dependencies>", L"",
         {L"", L"A"}},
        {"dependency texts untrimmed",
         "<Dependencies><Dependency> A </Dependency><Dependency>A</Dependency></Dependencies>", L"", {L" A ", L"A"}},
        {"Dependencies without children", "<Dependencies/>", L"", {}},
        {"Dependencies with other children only", "<Dependencies><Requires>A</Requires></Dependencies>", L"", {}},
        {"no Dependencies", "<Id>X</Id>", L"X", {}},
        {"Dependency directly under Addin", "<Dependency>A</Dependency>", L"", {}},
        {"Dependency deeper inside Dependencies",
         "<Dependencies><Group><Dependency>A</Dependency></Group><Dependency>B</Dependency></Dependencies>", L"",
         {L"B"}},
        {"only the first Dependencies",
         "<Dependencies><Dependency>A</Dependency></Dependencies>"
         "<Dependencies><Dependency>B</Dependency></Dependencies>",
         L"", {L"A"}},
        {"the first of repeated elements", "<Id>first</Id><Id>second</Id>", L"first", {}},
        {"attributes, comments and unknown elements ignored",
         "<!-- an old id --><Extra>Y</Extra><Id kind=\"main\"><!-- note -->X</Id>", L"X", {}},
        {"CDATA text", "<Id><![CDATA[a<b]]></Id>", L"a<b", {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zant::AddinInfo info =
            ReadValid(tree.WriteBytes("children/" + std::to_string(index++) + ".addin", AddinXml(c.body)));
        EXPECT_EQ(info.GetId(), c.id);
        EXPECT_EQ(Dependencies(info), c.dependencies);
        // The module must resolve whatever the body holds, so unknown or repeated siblings do not
        // disturb the other fields.
        EXPECT_EQ(info.GetModulePath(), ModulePath(L"A"));
    }
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(DescriptorTest, DocumentWithoutExactlyOneTopLevelAddinIsRejectedWithAWarning)
{
    // This content would be valid under a single top-level Addin, so the shape of the root is the
    // only reason for the rejection.
    const std::string inner = "<Id>X</Id><RelativePath>" + Narrow(ModuleName(L"A")) + "</RelativePath>";
    struct Case {
        const char* name;
        std::string xml;
    };
    const Case cases[] = {
        {"Plugin", "<Plugin>" + inner + "</Plugin>"},
        {"lower-case addin", "<addin>" + inner + "</addin>"},
        {"two top-level Addin elements", "<Addin>" + inner + "</Addin><Addin>" + inner + "</Addin>"},
        {"Addin below another element", "<Addins><Addin>" + inner + "</Addin></Addins>"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture accumulates, so without this the second case would see two warnings.
        warnings.Clear();
        ExpectRejected(tree.WriteBytes("roots/" + std::to_string(index++) + ".addin", c.xml));
        // The text speaks of Plugin, but the element being counted is Addin: a document with one
        // Plugin root gets this warning as well.
        EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{296, kReadAddin, L"Addin配置文件中只能有一个Plugin结点"}}));
    }
}

TEST_F(DescriptorTest, UnreadableFileIsRejectedSilently)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first three hold no element at all and the last two are not well formed. This differs
    // from a well-formed document with a wrong root, which is warned about.
    const Case cases[] = {
        {"empty file", ""},
        {"declaration only", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"},
        {"text only", "Addin"},
        {"mismatched tags", "<Addin><Id>X</Addin>"},
        {"unclosed element", "<Addin><Id>X</Id>"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRejected(tree.WriteBytes("broken/" + std::to_string(index++) + ".addin", c.bytes));
    }
    // A missing file and a directory with a descriptor's name end like malformed content. The
    // silence is that of ReadAddin called directly; the directory walk adds a warning of its own
    // for a descriptor it could not read.
    ExpectRejected(tree.Path("missing.addin"));
    ExpectRejected(tree.MakeDirectory("folder.addin"));
    EXPECT_TRUE(warnings.All().empty());
}

// --- The module path ---------------------------------------------------------------------------

TEST_F(DescriptorTest, ModuleUnderTheExecutableDirectoryWinsOverOneBesideTheDescriptor)
{
    // The module now exists in both places under the same relative path, so the path returned
    // tells which place takes precedence.
    tree.CopyModule(L"A", "cfg/" + Narrow(ModuleName(L"A")));
    const zant::AddinInfo info =
        ReadValid(tree.WriteDescriptor("cfg/a.addin", zant::test::AddinDescriptor(L"A", L"A")));
    EXPECT_EQ(info.GetModulePath(), ModulePath(L"A"));
}

TEST_F(DescriptorTest, ModuleOnlyBesideTheDescriptorResolvesThere)
{
    struct Case {
        const char* descriptorDirectory;
        const char* moduleAt;
        std::wstring relativePath;
    };
    // The path returned is normalised: from case2/cfg, "../shared/Local.module" gives
    // case2/shared/Local.module, with no dot segments left.
    const Case cases[] = {
        {"cfg", "cfg/modules/Local.module", L"modules/Local.module"},
        {"cfg", "cfg/Local.module", L"./Local.module"},
        {"cfg", "shared/Local.module", L"../shared/Local.module"},
        {"配置", "配置/模块.module", L"模块.module"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moduleAt);
        // A root of its own for each case keeps a module copied for one from being found by
        // another.
        const std::string root = "case" + std::to_string(index++) + "/";
        tree.CopyModule(L"A", root + c.moduleAt);
        Descriptor descriptor = zant::test::AddinDescriptor(L"Local", L"A");
        descriptor.relativePath = c.relativePath;
        const zant::AddinInfo info =
            ReadValid(tree.WriteDescriptor(root + c.descriptorDirectory + "/local.addin", descriptor));
        EXPECT_EQ(info.GetModulePath(), tree.Path(root + c.moduleAt));
    }
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(DescriptorTest, ModuleFoundNowhereIsWarnedWithThePathBesideTheDescriptor)
{
    Descriptor descriptor = zant::test::AddinDescriptor(L"Lost", L"A");
    // No directory called "missing" is ever made, yet the warning must quote the path with
    // "missing/.." already removed: 配置/Nothing.module.
    descriptor.relativePath = L"missing/../Nothing.module";
    ExpectRejected(tree.WriteDescriptor("配置/lost.addin", descriptor));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{316, kReadAddin, tree.Path("配置/Nothing.module") + L"模块不存在"}}));
}

}  // namespace
