// Tests of descriptor discovery: the walk of a configuration directory and what it registers and warns.
#include "zant/addin/AddinManager.h"
#include "zant/addin/internal/MakeAddinInfo.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

using zant::test::AddinDescriptor;
using zant::test::Warning;

// Runs ReadAddins over small trees of descriptor files and checks its two results, the ids
// registered and the warnings raised on the way. Tests write files through TempTree, walk a
// directory of it, and compare the captured warnings with ones built by the helpers below, which
// fix line number, function name and text. Together they show that a bad or repeated descriptor
// costs a warning but does not stop the walk, and that the first registration of an id stays. The
// file system picks the walk order, so expectations either hold for any order or are sorted first.
const char kReadAddin[] = "zant::AddinManager::ReadAddin";
const char kReadAddins[] = "zant::AddinManager::ReadAddins";

// Expected for a path that does not exist and also for one that names a file.
Warning MissingDirectory(const std::wstring& directory)
{
    return {366, kReadAddins, directory + L"不存在"};
}

Warning Duplicate(const std::wstring& id)
{
    return {386, kReadAddins, L"Addin id重复：" + id};
}

// The general failure of one descriptor. Where ReadAddin has a more exact warning of its own, that
// one comes first and this one follows.
Warning ReadFailed(const std::wstring& descriptorPath)
{
    return {390, kReadAddins, L"从Addin配置文件" + descriptorPath + L"中读取Addin信息失败"};
}

// Expected when the listing of a directory breaks off with an error, as opposed to a path that is
// no directory.
Warning NotListed(const std::wstring& directory)
{
    return {368, kReadAddins, L"无法读取目录" + directory};
}

Warning ModuleMissing(const std::wstring& modulePath)
{
    return {316, kReadAddin, modulePath + L"模块不存在"};
}

Warning NotOneAddin()
{
    return {296, kReadAddin, L"Addin配置文件中只能有一个Plugin结点"};
}

// The walk order is the file system's, so warnings from one walk are compared without order.
std::vector<Warning> Sorted(std::vector<Warning> warnings)
{
    std::sort(warnings.begin(), warnings.end(), [](const Warning& a, const Warning& b) {
        // Line number decides first, then function, then message: duplicates (386) come before
        // read failures (390), and duplicates among themselves follow their ids.
        return std::tie(a.line, a.function, a.message) < std::tie(b.line, b.function, b.message);
    });
    return warnings;
}

class DiscoveryTest : public ::testing::Test {
protected:
    std::vector<std::wstring> Ids() const { return manager->GetAllAddinIds(); }

    // An unknown id fails the test through EXPECT_TRUE but still returns, so the caller then
    // compares an empty name.
    std::wstring Name(const std::wstring& id) const
    {
        std::wstring name;
        EXPECT_TRUE(manager->GetAddinName(id, name));
        return name;
    }

    zant::test::TempTree tree;
    zant::test::WarningCapture warnings;
    // Comes from GetInstance, and the tests here take no registration back. They compare the whole
    // id list, so each needs a registry that starts empty.
    zant::AddinManager* manager = static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());
};

TEST_F(DiscoveryTest, PathThatIsNoDirectoryIsWarnedAndChangesNothing)
{
    const std::wstring descriptor = tree.WriteDescriptor("cfg/a.addin", AddinDescriptor(L"A", L"A"));
    // The last path is an existing, valid descriptor: given directly, it is refused as no
    // directory and its add-in is not registered.
    for (const std::wstring& path : {tree.Path("absent"), tree.Path("absent/deeper"), descriptor}) {
        SCOPED_TRACE(testing::Message() << path);
        warnings.Clear();
        manager->ReadAddins(path);
        EXPECT_EQ(warnings.Manager(), std::vector<Warning>{MissingDirectory(path)});
        EXPECT_TRUE(Ids().empty());
    }
}

TEST_F(DiscoveryTest, EmptyDirectoryGivesNothing)
{
    manager->ReadAddins(tree.MakeDirectory("cfg"));
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_TRUE(Ids().empty());
}

TEST_F(DiscoveryTest, WalkReadsEveryFileNamedAddinAtAnyDepth)
{
    tree.WriteDescriptor("cfg/top.addin", AddinDescriptor(L"Top", L"A"));
    tree.WriteDescriptor("cfg/a/b/deep.addin", AddinDescriptor(L"Deep", L"B"));
    // A directory may carry the suffix too: this one is walked into like any other, and the empty
    // one below must not be taken for a descriptor and warned about.
    tree.WriteDescriptor("cfg/folder.addin/inner.addin", AddinDescriptor(L"Inner", L"C"));
    tree.MakeDirectory("cfg/empty.addin");
    int index = 0;
    // Near misses of the suffix. Each holds a valid descriptor with an id of its own, so reading
    // one by mistake would show in Ids() and not pass as a duplicate.
    for (const char* ignored : {"cfg/x.xml", "cfg/x.addin.bak", "cfg/x.addinx", "cfg/addin", "cfg/a/b/x_addin"}) {
        tree.WriteDescriptor(ignored, AddinDescriptor(L"Ignored" + std::to_wstring(index++), L"D"));
    }

    manager->ReadAddins(tree.Path("cfg"));
    EXPECT_TRUE(warnings.All().empty());
    // The ids are expected in sorted order, whatever order the walk met the files in.
    EXPECT_EQ(Ids(), (std::vector<std::wstring>{L"Deep", L"Inner", L"Top"}));
    std::wstring path;
    ASSERT_TRUE(manager->GetAddinModulePath(L"Deep", path));
    EXPECT_EQ(path, zant::test::ModulePath(L"B"));
}

TEST_F(DiscoveryTest, SecondDescriptorOfAnIdIsWarnedAndDropped)
{
    tree.WriteDescriptor("cfg/one.addin", AddinDescriptor(L"Same", L"A"));
    // Differs from the first in module, name and both flags, so a record mixed from the two
    // descriptors would show below.
    zant::test::Descriptor other = AddinDescriptor(L"Same", L"B", true, true);
    other.name = L"other";
    tree.WriteDescriptor("cfg/sub/two.addin", other);

    manager->ReadAddins(tree.Path("cfg"));
    EXPECT_EQ(warnings.Manager(), std::vector<Warning>{Duplicate(L"Same")});
    EXPECT_EQ(Ids(), std::vector<std::wstring>{L"Same"});
    // Which one the walk meets first is the file system's order; the one kept is whole.
    std::wstring path;
    ASSERT_TRUE(manager->GetAddinModulePath(L"Same", path));
    if (Name(L"Same") == L"other") {
        EXPECT_EQ(path, zant::test::ModulePath(L"B"));
        EXPECT_TRUE(manager->IsIntrinsicAddin(L"Same"));
    } else {
        EXPECT_EQ(Name(L"Same"), L"Same name");
        EXPECT_EQ(path, zant::test::ModulePath(L"A"));
        EXPECT_FALSE(manager->IsIntrinsicAddin(L"Same"));
    }
}

TEST_F(DiscoveryTest, RecordsRegisteredBeforeTheWalkStay)
{
    // Both flags are left unset here and set in both files, so a descriptor that replaced or
    // altered the record would be noticed.
    zant::detail::DescriptorRecord kept;
    kept.id = L"Kept";
    kept.name = L"registered";
    kept.modulePath = L"/kept";
    std::wstring message;
    ASSERT_TRUE(manager->RegisterAddin(zant::detail::MakeAddinInfo(std::move(kept)), message));
    tree.WriteDescriptor("cfg/kept.addin", AddinDescriptor(L"Kept", L"A", true, true));
    tree.WriteDescriptor("cfg/sub/kept.addin", AddinDescriptor(L"Kept", L"B", true, true));

    manager->ReadAddins(tree.Path("cfg"));
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{Duplicate(L"Kept"), Duplicate(L"Kept")}));
    EXPECT_EQ(Name(L"Kept"), L"registered");
    EXPECT_FALSE(manager->IsIntrinsicAddin(L"Kept"));
    EXPECT_FALSE(manager->IsLoadAtStartUpAddin(L"Kept"));
}

TEST_F(DiscoveryTest, ReadingTheSameTreeTwiceWarnsForEveryDescriptorAndChangesNothing)
{
    tree.WriteDescriptor("cfg/a.addin", AddinDescriptor(L"A", L"A"));
    tree.WriteDescriptor("cfg/sub/b.addin", AddinDescriptor(L"B", L"B"));
    tree.WriteDescriptor("cfg/sub/deeper/c.addin", AddinDescriptor(L"C", L"C"));
    const std::wstring broken = tree.WriteBytes("cfg/sub/broken.addin", "<Addin>");

    manager->ReadAddins(tree.Path("cfg"));
    EXPECT_EQ(warnings.Manager(), std::vector<Warning>{ReadFailed(broken)});
    const std::vector<std::wstring> ids = {L"A", L"B", L"C"};
    EXPECT_EQ(Ids(), ids);

    warnings.Clear();
    // The three good descriptors now meet their own ids and count as duplicates. The broken one
    // never gave an id, so it fails exactly as it did the first time.
    manager->ReadAddins(tree.Path("cfg"));
    EXPECT_EQ(Sorted(warnings.Manager()),
              (std::vector<Warning>{Duplicate(L"A"), Duplicate(L"B"), Duplicate(L"C"), ReadFailed(broken)}));
    EXPECT_EQ(Ids(), ids);
}

TEST_F(DiscoveryTest, BadDescriptorIsWarnedAboutAndSkipped)
{
    zant::test::Descriptor noModule = AddinDescriptor(L"NoModule", L"A");
    noModule.relativePath = L"NoSuchModule.module";
    zant::test::Descriptor plugin = AddinDescriptor(L"Plugin", L"A");
    std::string pluginXml = plugin.ToXml();
    // 7 and 8 are the lengths of the opening and closing tags. Both must be replaced to keep the
    // XML well formed, so that the refusal is about the element's name and not the syntax.
    pluginXml.replace(pluginXml.find("<Addin>"), 7, "<Plugin>");
    pluginXml.replace(pluginXml.find("</Addin>"), 8, "</Plugin>");

    struct Case {
        const char* directory;
        std::string bytes;
        std::vector<Warning> readAddinWarnings;  // what ReadAddin itself warns first
    };
    // The first two fail as XML and get the general warning alone; the other two parse, and
    // ReadAddin names the cause before the general warning.
    const Case cases[] = {
        {"malformed", "<Addin><Id>X</Id>", {}},
        {"empty", "", {}},
        {"plugin", pluginXml, {NotOneAddin()}},
        {"nomodule", noModule.ToXml(), {ModuleMissing(tree.Path("nomodule/NoSuchModule.module"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        // Each case has its own directory, so a walk meets one file and the warnings can be
        // compared in order, without sorting.
        const std::wstring path = tree.WriteBytes(std::string(c.directory) + "/x.addin", c.bytes);
        std::vector<Warning> expected = c.readAddinWarnings;
        expected.push_back(ReadFailed(path));

        warnings.Clear();
        manager->ReadAddins(tree.Path(c.directory));
        EXPECT_EQ(warnings.Manager(), expected);
        EXPECT_TRUE(Ids().empty());
    }
}

TEST_F(DiscoveryTest, DescriptorWithMissingModuleLeavesItsIdFree)
{
    // A descriptor refused for its module must not reserve its id; if it did, the second walk
    // would warn of a duplicate and module B would not be registered.
    zant::test::Descriptor missing = AddinDescriptor(L"Later", L"A");
    missing.relativePath = L"NoSuchModule.module";
    tree.WriteDescriptor("first/later.addin", missing);
    tree.WriteDescriptor("second/later.addin", AddinDescriptor(L"Later", L"B"));

    manager->ReadAddins(tree.Path("first"));
    // The relative module path is resolved against the descriptor's own directory, hence "first/"
    // in the expected text.
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{ModuleMissing(tree.Path("first/NoSuchModule.module")),
                                                        ReadFailed(tree.Path("first/later.addin"))}));
    EXPECT_TRUE(Ids().empty());

    warnings.Clear();
    manager->ReadAddins(tree.Path("second"));
    EXPECT_TRUE(warnings.All().empty());
    std::wstring path;
    ASSERT_TRUE(manager->GetAddinModulePath(L"Later", path));
    EXPECT_EQ(path, zant::test::ModulePath(L"B"));
}

TEST_F(DiscoveryTest, DirectoryLinkBackUpTheTreeEndsTheWalk)
{
    tree.WriteDescriptor("cfg/top.addin", AddinDescriptor(L"Top", L"A"));
    tree.WriteDescriptor("cfg/a/inner.addin", AddinDescriptor(L"Inner", L"B"));
    std::error_code error;
    std::filesystem::create_directory_symlink(tree.Root() / "cfg", tree.Root() / "cfg" / "a" / "up", error);
    if (!error) {
        // The target "." is relative to the directory that holds the link, so "self" leads back to
        // cfg/a. It is made only if the first link succeeded, which keeps the first error for the
        // skip message.
        std::filesystem::create_directory_symlink(".", tree.Root() / "cfg" / "a" / "self", error);
    }
    if (error) {
        GTEST_SKIP() << "directory links cannot be made here: " << error.message();
    }

    manager->ReadAddins(tree.Path("cfg"));
    // Following "up" would reach top.addin and inner.addin again, and each would raise a duplicate
    // warning.
    EXPECT_TRUE(warnings.All().empty()) << "no descriptor is read twice";
    EXPECT_EQ(Ids(), (std::vector<std::wstring>{L"Inner", L"Top"}));
}

// A listing that fails after its directory was opened: the list of open descriptors of a child
// process that holds one directory open, reached through a link in the tree. The walk opens it
// and reads its one entry, the directory held, whose malformed descriptor is warned about; that
// warning ends the child, and the list's next read fails. The walk names the list in the listing
// warning and goes on with the entries of the tree that follow the link.
TEST_F(DiscoveryTest, ListingThatFailsAfterItOpenedIsWarnedAndTheWalkGoesOn)
{
    const std::wstring held = tree.MakeDirectory("held");
    tree.WriteBytes("held/bad.addin", "<Addin><Id>Bad</Id>");  // malformed
    zant::test::DirectoryHolder holder(held);
    if (holder.Listing().empty()) {
        GTEST_SKIP() << "no list of a process's open descriptors here (/proc/<pid>/fd is Linux's)";
    }
    std::wstring heldEntry;  // the name of the held directory in the list: its descriptor number
    for (const auto& entry : std::filesystem::directory_iterator(zant::test::Native(holder.Listing()))) {
        heldEntry = entry.path().filename().wstring();
    }
    ASSERT_FALSE(heldEntry.empty());

    // Siblings before and after the link in the order of their making, and a link made again
    // under another name until the listing (the order the walk takes) puts a sibling after it.
    const std::filesystem::path cfg = tree.Root() / "cfg";
    tree.WriteDescriptor("cfg/s0/s0.addin", AddinDescriptor(L"S0", L"A"));
    std::filesystem::path link;
    bool siblingFollows = false;
    // At most 20 names are tried, p0, p1 and so on, with the previous link removed first so that
    // the tree holds one link at a time.
    for (int attempt = 0; attempt < 20 && !siblingFollows; ++attempt) {
        if (!link.empty()) {
            std::filesystem::remove(link);
        }
        link = cfg / ("p" + std::to_string(attempt));
        std::filesystem::create_directory_symlink(zant::test::Native(holder.Listing()), link);
        if (attempt == 0) {
            tree.WriteDescriptor("cfg/s1/s1.addin", AddinDescriptor(L"S1", L"B"));
        }
        bool linkSeen = false;
        for (const auto& entry : std::filesystem::directory_iterator(cfg)) {
            // Must come before linkSeen is updated, so that only entries after the link count. A
            // listing of s0, p0, s1 sets it at s1; s0, s1, p0 leaves it false and the next name is
            // tried.
            siblingFollows = siblingFollows || (linkSeen && entry.path() != link);
            linkSeen = linkSeen || entry.path() == link;
        }
    }
    ASSERT_TRUE(siblingFollows);
    // The walk reports paths as it reached them, through the link and not by the real directory,
    // for example cfg/p0, then the held entry's name, then bad.addin.
    const std::wstring list = tree.Path("cfg/" + link.filename().string());
    const std::wstring bad = list + L"/" + heldEntry + L"/bad.addin";

    // Runs while the walk is still inside the list: 390 is the number of the read failure, so the
    // child ends after its one entry was read and before the next read of the list.
    const zant::test::WarningCapture ending([&](const zant::DebugWarning& warning) {
        if (warning.line == 390) {
            holder.End();
        }
    });
    manager->ReadAddins(tree.Path("cfg"));
    // The order is certain here, since the read failure is what causes the listing failure and the
    // siblings raise no warnings.
    EXPECT_EQ(ending.Manager(), (std::vector<Warning>{ReadFailed(bad), NotListed(list)}));
    EXPECT_EQ(Ids(), (std::vector<std::wstring>{L"S0", L"S1"}));
}

#ifndef _WIN32
// A FIFO is POSIX-only, and only a FIFO shows the harm: opening one to read it blocks until a
// writer comes, so a walk that read every entry named ".addin" would hang here.
TEST_F(DiscoveryTest, FifoNamedAddinIsSkippedWithoutOpeningIt)
{
    tree.WriteDescriptor("cfg/real.addin", AddinDescriptor(L"Real", L"A"));
    const std::filesystem::path fifo = tree.Root() / "cfg" / "pipe.addin";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        GTEST_SKIP() << "a FIFO cannot be made here";
    }

    // The walk needs a thread of its own so that the test can time it. Without launch::async it
    // could be deferred, and wait_for would then never report ready.
    auto walk = std::async(std::launch::async, [this] { manager->ReadAddins(tree.Path("cfg")); });
    if (walk.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Free the blocked reader so that the test fails instead of hanging.
        while (walk.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            // With O_NONBLOCK this open fails at once while no reader has the FIFO open. When it
            // succeeds, the waiting reader is released, and closing gives it end of file. The loop
            // repeats until the walk has ended, because the future's destructor would otherwise
            // wait for it.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
        }
        FAIL() << "the walk opened the FIFO";
    }
    // Passes on an exception thrown in the walk's thread, which would go unnoticed without this
    // call.
    walk.get();
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(Ids(), std::vector<std::wstring>{L"Real"});
}
#endif

}  // namespace
