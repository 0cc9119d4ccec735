// Configuration trees that other people fill: links, depth, size, special files, odd names, a tree
// that changes under the walk, and descriptors built to hurt the parser. Each is warned about as
// the manager promises (or skipped), and the valid descriptors beside it are still registered.
#include "zant/addin/AddinManager.h"
#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#ifdef __linux__
#include <sys/stat.h>
#endif

namespace {
namespace fs = std::filesystem;

using zant::test::AddinDescriptor;
using zant::test::Warning;

const char kReadAddins[] = "zant::AddinManager::ReadAddins";

Warning ReadFailed(const std::wstring& descriptorPath)
{
    return {390, kReadAddins, L"从Addin配置文件" + descriptorPath + L"中读取Addin信息失败"};
}

class HostileTreeTest : public ::testing::Test {
protected:
    std::vector<std::wstring> Ids() const { return manager->GetAllAddinIds(); }

    // A valid descriptor beside the hostile entries: it must be registered whatever they are.
    void WriteNeighbour(const std::string& directory, const std::wstring& id = L"Neighbour") const
    {
        tree.WriteDescriptor(directory + "/neighbour.addin", AddinDescriptor(id, L"A"));
    }

    zant::test::TempTree tree;
    zant::test::WarningCapture warnings;
    zant::AddinManager* manager = static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());
};

// Links that do not point up the tree but fan out: every level links twice to the next one, so a
// walk that only guarded against its own ancestors would read the bottom 2^30 times.
TEST_F(HostileTreeTest, DirectoryLinksThatFanOutAreWalkedOnceEach)
{
    constexpr int kLevels = 30;
    WriteNeighbour("cfg");
    tree.WriteDescriptor("cfg/level" + std::to_string(kLevels) + "/bottom.addin", AddinDescriptor(L"Bottom", L"B"));
    std::error_code error;
    for (int level = 0; level < kLevels && !error; ++level) {
        const fs::path here = tree.Root() / "cfg" / ("level" + std::to_string(level));
        const fs::path next = fs::path("..") / ("level" + std::to_string(level + 1));
        fs::create_directories(here);
        fs::create_directory_symlink(next, here / "left", error);
        if (!error) {
            fs::create_directory_symlink(next, here / "right", error);
        }
    }
    if (!error) {
        fs::create_directory_symlink("..", tree.Root() / "cfg" / "level0" / "up", error);
    }
    if (error) {
        GTEST_SKIP() << "directory links cannot be made here: " << error.message();
    }

    manager->ReadAddins(tree.Path("cfg"));
    EXPECT_TRUE(warnings.All().empty()) << "no descriptor is read twice";
    EXPECT_EQ(Ids(), (std::vector<std::wstring>{L"Bottom", L"Neighbour"}));
}

TEST_F(HostileTreeTest, TreeTwoHundredLevelsDeepIsWalkedToTheBottom)
{
    std::string deep = "cfg";
    for (int level = 0; level < 200; ++level) {
        deep += "/d";
    }
    WriteNeighbour("cfg");
    tree.WriteDescriptor(deep + "/bottom.addin", AddinDescriptor(L"Bottom", L"B"));

    manager->ReadAddins(tree.Path("cfg"));
#ifdef _WIN32
    // The C run time's file functions under std::filesystem list no directory past 260
    // characters: the first one out of reach is named in a warning, and the walk goes on.
    const std::wstring bottom = tree.Path(deep);
    if (bottom.size() >= 260) {
        const std::wstring notListed = L"无法读取目录";
        ASSERT_EQ(warnings.Manager().size(), 1u);
        const Warning warning = warnings.Manager()[0];
        EXPECT_EQ(warning.line, 368);
        EXPECT_EQ(warning.function, kReadAddins);
        ASSERT_EQ(warning.message.rfind(notListed, 0), 0u);
        const std::wstring directory = warning.message.substr(notListed.size());
        EXPECT_EQ(bottom.rfind(directory, 0), 0u) << "a directory on the way down";
        EXPECT_GE(directory.size(), 240u) << "listing stopped near the limit only";
        EXPECT_EQ(Ids(), std::vector<std::wstring>{L"Neighbour"});
        return;
    }
#endif
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(Ids(), (std::vector<std::wstring>{L"Bottom", L"Neighbour"}));
}

// Every entry is an empty file named ".addin": each is opened, fails to parse and is warned
// about once. Under Wine each file costs about fifty times more to create and read (10,000 took
// 33 s), so the Windows suite uses 2,000 entries; the walk is the same code.
TEST_F(HostileTreeTest, DirectoryWithAHundredThousandEntriesWarnsForEachAndGoesOn)
{
#ifdef _WIN32
    constexpr int kEntries = 2000;
#else
    constexpr int kEntries = 100000;
#endif
    const fs::path directory = tree.Root() / "cfg";
    fs::create_directories(directory);
    const auto started = std::chrono::steady_clock::now();
    for (int index = 0; index < kEntries; ++index) {
        std::ofstream(directory / (std::to_string(index) + ".addin"));
    }
    WriteNeighbour("cfg");
    const auto written = std::chrono::steady_clock::now();

    manager->ReadAddins(tree.Path("cfg"));
    const auto walked = std::chrono::steady_clock::now();
    using Ms = std::chrono::milliseconds;
    RecordProperty("create_ms", static_cast<int>(std::chrono::duration_cast<Ms>(written - started).count()));
    RecordProperty("walk_ms", static_cast<int>(std::chrono::duration_cast<Ms>(walked - written).count()));

    EXPECT_EQ(Ids(), std::vector<std::wstring>{L"Neighbour"});
    std::vector<Warning> expected;
    for (int index = 0; index < kEntries; ++index) {
        expected.push_back(ReadFailed(zant::test::Wide(directory / (std::to_string(index) + ".addin"))));
    }
    std::vector<Warning> actual = warnings.Manager();
    auto byMessage = [](const Warning& a, const Warning& b) { return a.message < b.message; };
    std::sort(expected.begin(), expected.end(), byMessage);
    std::sort(actual.begin(), actual.end(), byMessage);
    EXPECT_TRUE(actual == expected) << actual.size() << " warnings for " << kEntries << " empty descriptors";
}

#ifdef __linux__
// Opening a FIFO to read blocks until a writer comes, and a device never ends: none of these may
// be opened. They are entries of another kind, which the walk skips without a warning. A walk
// that opened one hangs, and the case's CTest timeout fails it.
TEST_F(HostileTreeTest, SpecialFilesNamedAddinAreSkippedUnopened)
{
    WriteNeighbour("cfg");
    const fs::path directory = tree.Root() / "cfg";
    ASSERT_EQ(mkfifo((directory / "fifo.addin").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", directory / "null.addin");
    fs::create_symlink("/dev/zero", directory / "zero.addin");
    fs::create_symlink("/dev/stdin", directory / "stdin.addin");
    fs::create_symlink(directory / "fifo.addin", directory / "fifolink.addin");
    // A link to nothing cannot be examined at all: under a descriptor's name it is reported as
    // a descriptor that cannot be reached; under any other name it is skipped like other files.
    fs::create_symlink(directory / "nowhere", directory / "dangling.addin");
    fs::create_symlink(directory / "nowhere", directory / "dangling.txt");
    fs::create_symlink(directory / "nowhere", directory / "danglingdir");

    manager->ReadAddins(tree.Path("cfg"));
    const std::wstring dangling = zant::test::Wide(directory / "dangling.addin");
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{372, kReadAddins, L"Addin配置文件" + dangling + L"无法访问"}}));
    EXPECT_EQ(Ids(), std::vector<std::wstring>{L"Neighbour"});
}
#endif

// A link is read as the file it points to; the descriptor's own directory, against which its
// module path is resolved second, is the link's.
TEST_F(HostileTreeTest, LinkNamedAddinToADescriptorIsReadThroughTheLink)
{
    WriteNeighbour("cfg");
    zant::test::Descriptor beside = AddinDescriptor(L"Beside", L"A");
    beside.relativePath = L"modules/Beside.module";
    tree.WriteDescriptor("elsewhere/linked.xml", AddinDescriptor(L"Linked", L"B"));
    tree.WriteDescriptor("elsewhere/beside.xml", beside);
    const std::wstring besideModule = tree.CopyModule(L"A", "cfg/modules/Beside.module");
    std::error_code error;
    fs::create_symlink(tree.Root() / "elsewhere" / "linked.xml", tree.Root() / "cfg" / "linked.addin", error);
    if (!error) {
        fs::create_symlink(fs::path("..") / "elsewhere" / "beside.xml", tree.Root() / "cfg" / "beside.addin", error);
    }
    if (error) {
        GTEST_SKIP() << "file links cannot be made here: " << error.message();
    }

    manager->ReadAddins(tree.Path("cfg"));
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(Ids(), (std::vector<std::wstring>{L"Beside", L"Linked", L"Neighbour"}));
    std::wstring path;
    ASSERT_TRUE(manager->GetAddinModulePath(L"Beside", path));
    EXPECT_EQ(path, besideModule);
}

#ifdef __linux__
// Linux names are bytes: a directory and descriptors whose names are not UTF-8 are read, their
// paths keep the bytes through warnings and module paths, and the module loads from there.
TEST_F(HostileTreeTest, NamesThatAreNotUtf8AreReadAndLoadedByTheirBytes)
{
    WriteNeighbour("cfg");
    const fs::path odd = tree.Root() / "cfg" / std::string("\xff\xfe odd \xc3");
    fs::create_directories(odd);
    const fs::path module = odd / "Odd.module";
    fs::copy_file(zant::test::Native(zant::test::ModulePath(L"A")), module);
    zant::test::Descriptor descriptor = AddinDescriptor(L"Odd", L"A");
    descriptor.relativePath = L"Odd.module";  // beside the descriptor, in the odd directory
    std::ofstream(odd / std::string("ok\x80.addin"), std::ios::binary) << descriptor.ToXml();
    std::ofstream(odd / std::string("bad\xe9.addin"), std::ios::binary) << "<Addin>";

    manager->ReadAddins(tree.Path("cfg"));
    const fs::path bad = odd / std::string("bad\xe9.addin");
    EXPECT_EQ(zant::test::Native(zant::test::Wide(bad)), bad) << "the bytes survive as wide text";
    EXPECT_EQ(warnings.Manager(), std::vector<Warning>{ReadFailed(zant::test::Wide(bad))});
    EXPECT_EQ(Ids(), (std::vector<std::wstring>{L"Neighbour", L"Odd"}));
    std::wstring path;
    ASSERT_TRUE(manager->GetAddinModulePath(L"Odd", path));
    EXPECT_EQ(zant::test::Native(path), module);
    EXPECT_EQ(manager->LoadAddin(L"Odd"), zant::Succeeded);
    EXPECT_TRUE(manager->IsAddinLoaded(L"Odd"));
}
#endif

// The debug message service is the seam: a warning issued from inside the walk runs the test's
// handler, which removes the directory being walked with everything in it. What the walk had not
// yet reached is gone; the rest of the tree is still read.
TEST_F(HostileTreeTest, DirectoryRemovedWhileTheWalkRunsEndsOnlyThatPart)
{
    WriteNeighbour("cfg/keep");
    const std::wstring trigger = tree.WriteBytes("cfg/victim/trigger.addin", "<Addin>");
    for (int index = 0; index < 50; ++index) {
        tree.WriteDescriptor("cfg/victim/v" + std::to_string(index) + ".addin",
                             AddinDescriptor(L"V" + std::to_wstring(index), L"A"));
        tree.WriteDescriptor("cfg/victim/sub" + std::to_string(index) + "/s.addin",
                             AddinDescriptor(L"S" + std::to_wstring(index), L"A"));
    }
    std::vector<zant::DebugWarning> seen;
    bool removed = false;
    const fs::path victim = tree.Root() / "cfg" / "victim";
    {
        const zant::test::WarningCapture capture([&](const zant::DebugWarning& warning) {
            seen.push_back(warning);
            if (!removed && warning.message == ReadFailed(trigger).message) {
                std::error_code ignored;
                fs::remove_all(victim, ignored);
                removed = true;
            }
        });
        manager->ReadAddins(tree.Path("cfg"));
    }

    EXPECT_TRUE(removed);
#ifndef _WIN32
    EXPECT_FALSE(fs::exists(victim)) << "Windows keeps a directory that is open for listing";
#endif
    const std::vector<std::wstring> ids = Ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), L"Neighbour"), ids.end());
    // Whatever the walk met after the removal is reported as gone: a descriptor that cannot be
    // read or a directory that does not exist, both under the removed directory.
    const std::wstring victimPath = tree.Path("cfg/victim");
    // Whatever the walk met after the removal is reported as gone, and only that: a descriptor
    // that cannot be read, an entry or directory that does not exist, a directory that cannot be
    // listed, each under the removed directory.
    struct Form {
        int line;
        std::wstring before;
        std::wstring after;
    };
    const Form forms[] = {
        {390, L"从Addin配置文件", L"中读取Addin信息失败"}, {366, L"", L"不存在"}, {368, L"无法读取目录", L""},
        {372, L"Addin配置文件", L"无法访问"}};
    for (const zant::DebugWarning& warning : seen) {
        SCOPED_TRACE(zant::StringUtil::ToString(warning.message));
        EXPECT_EQ(warning.function, kReadAddins);
        const Form* form =
            std::find_if(std::begin(forms), std::end(forms), [&](const Form& f) { return f.line == warning.line; });
        ASSERT_NE(form, std::end(forms));
        EXPECT_EQ(warning.message.rfind(form->before + victimPath, 0), 0u) << "only the removed part is affected";
        EXPECT_TRUE(zant::StringUtil::EndWith(warning.message, form->after));
    }
}

// Descriptors made to hurt a parser: nothing of them reaches the registry but what the format
// allows, entities are not expanded, and nothing outside the descriptor is read.
TEST_F(HostileTreeTest, DescriptorsBuiltToHurtTheParserAreReadSafely)
{
    const std::string secret = "SECRET-CONTENT-OF-ANOTHER-FILE";
    tree.WriteBytes("outside/secret.txt", secret);
    tree.WriteBytes("outside/secret.dtd", "<!ENTITY name \"" + secret + "\">");
    const std::string secretPath = zant::StringUtil::ToString(tree.Path("outside/secret.txt"));
    const std::string dtdPath = zant::StringUtil::ToString(tree.Path("outside/secret.dtd"));
    const std::string module = zant::StringUtil::ToString(zant::test::ModuleName(L"A"));

    auto descriptor = [&](const std::string& id, const std::string& prolog, const std::string& name,
                          const std::string& extra) {
        return prolog + "<Addin><Id>" + id + "</Id><Name>" + name + "</Name><RelativePath>" + module +
               "</RelativePath>" + extra + "</Addin>";
    };
    std::string laughs = "<!DOCTYPE Addin [<!ENTITY l0 \"lol\">";
    for (int level = 1; level <= 30; ++level) {
        laughs += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy) {
            laughs += "&l" + std::to_string(level - 1) + ";";
        }
        laughs += "\">";
    }
    laughs += "]>";
    std::string nested;
    constexpr int kDepth = 1000000;
    nested.reserve(kDepth * 7 + 16);
    nested += "<Deep>";
    for (int level = 0; level < kDepth; ++level) {
        nested += "<x>";
    }
    for (int level = 0; level < kDepth; ++level) {
        nested += "</x>";
    }
    nested += "</Deep>";
    const std::string padding = "<Padding>" + std::string(50 * 1024 * 1024, 'p') + "</Padding>";

    struct Case {
        const char* directory;
        std::string bytes;
        const wchar_t* id;    // registered under this id, or null when the descriptor is rejected
        const wchar_t* name;  // the name it is registered with
    };
    const Case cases[] = {
        {"empty", "", nullptr, nullptr},
        {"large", descriptor("Large", "", "large", padding), L"Large", L"large"},
        {"nested", descriptor("Nested", "", "nested", nested), L"Nested", L"nested"},
        {"internal", descriptor("Internal", "<!DOCTYPE Addin [<!ENTITY co \"expanded\">]>", "&co;", ""), L"Internal",
         L"&co;"},
        {"laughs", descriptor("Laughs", laughs, "&l30;", ""), L"Laughs", L"&l30;"},
        {"external",
         descriptor("External", "<!DOCTYPE Addin [<!ENTITY ext SYSTEM \"" + secretPath + "\">]>", "&ext;", ""),
         L"External", L"&ext;"},
        {"externaldtd", descriptor("ExternalDtd", "<!DOCTYPE Addin SYSTEM \"" + dtdPath + "\">", "&name;", ""),
         L"ExternalDtd", L"&name;"},
        {"unclosed", "<Addin>" + nested.substr(0, nested.size() / 2), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        const std::string directory = std::string("cases/") + c.directory;
        const std::wstring path = tree.WriteBytes(directory + "/x.addin", c.bytes);
        WriteNeighbour(directory, L"Neighbour_" + zant::StringUtil::ToWString(c.directory));
        warnings.Clear();
        manager->ReadAddins(tree.Path(directory));

        if (c.id == nullptr) {
            EXPECT_EQ(warnings.Manager(), std::vector<Warning>{ReadFailed(path)});
        } else {
            EXPECT_EQ(warnings.Manager(), std::vector<Warning>{});
            std::wstring name;
            ASSERT_TRUE(manager->GetAddinName(c.id, name));
            EXPECT_EQ(name, c.name);
        }
        EXPECT_TRUE(manager->FindAddin(L"Neighbour_" + zant::StringUtil::ToWString(c.directory)) != nullptr);
    }
    for (const std::wstring& id : Ids()) {
        std::wstring name, company, modulePath;
        ASSERT_TRUE(manager->GetAddinName(id, name));
        ASSERT_TRUE(manager->GetAddinCompany(id, company));
        ASSERT_TRUE(manager->GetAddinModulePath(id, modulePath));
        for (const std::wstring& text : {id, name, company, modulePath}) {
            EXPECT_EQ(text.find(zant::StringUtil::ToWString(secret)), std::wstring::npos) << "nothing outside is read";
        }
    }
}

}  // namespace
