// Tests of path arithmetic, file information and directory iteration in ZantDevService.
#include "zant/os/OsLayer.h"
#include "zant/platform/DirectoryIterator.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo: Windows has no FIFOs in its file system, so nothing to test there
#endif

namespace {

namespace fs = std::filesystem;
namespace os = zant::os;
using zant::DirectoryEntry;
using zant::DirectoryIterator;
using zant::FileInfo;
using zant::FilePath;
using Kind = DirectoryEntry::Kind;

// Wide text goes through this before it is streamed into a failure message or trace. No
// expectation compares its result, so a lossy conversion could blur a message but not change a
// verdict.
std::string Narrow(const std::wstring& text)
{
    return zant::StringUtil::ToString(text);
}

// Decided at run time from the separator, not by a macro, so the branches it guards are compiled
// on both platforms.
bool IsPosix()
{
    return os::PathSeparator() == L'/';
}

// A path written with '/' in the platform's separators.
std::wstring P(const std::wstring& text)
{
    // Where the separator already is '/', the loop swaps each '/' for itself and the text comes
    // back unchanged.
    std::wstring result = text;
    for (wchar_t& c : result) {
        if (c == L'/') {
            c = os::PathSeparator();
        }
    }
    return result;
}

// The same, made absolute on Windows by a drive, so that one table serves both platforms.
std::wstring A(const std::wstring& text)
{
    // Only text that starts with '/' gets the drive: with '\' as separator "/opt/zant" becomes
    // "C:\opt\zant", while "a.dll" and "" merely pass through P. The parentheses end after the
    // conditional, so P(text) is appended in both cases.
    return (IsPosix() || text.empty() || text[0] != L'/' ? std::wstring() : std::wstring(L"C:")) + P(text);
}

TEST(FilePathTest, DirectoryAndFileNameParts)
{
    // The row "a//b.addin" separates two rules: GetPath gives back the text as it was passed in,
    // doubled separator included, while the directory part drops both separators and is just "a".
    const struct {
        std::wstring path;
        std::wstring directory;
        std::wstring file;
    } cases[] = {
        {A(L"/opt/zant/TestAddin_A.dll"), A(L"/opt/zant"), L"TestAddin_A.dll"},
        {P(L"plugin_config/a.addin"), L"plugin_config", L"a.addin"},
        {P(L"a//b.addin"), L"a", L"b.addin"},  // no separator left behind
        {L"a.addin", L"", L"a.addin"},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        const FilePath path(c.path);
        EXPECT_EQ(path.GetPath(), c.path);
        EXPECT_EQ(path.GetDirectoryName(), c.directory) << Narrow(c.path);
        EXPECT_EQ(path.GetFileName(), c.file) << Narrow(c.path);
    }
}

TEST(FilePathTest, AbsolutePathResolvesAgainstBase)
{
    // Paths are joined first and then normalised: "../lib/a.dll" on "/opt/zant/" is
    // "/opt/zant/../lib/a.dll", where ".." cancels "zant" and leaves "/opt/lib/a.dll". An empty
    // path yields the base with exactly one trailing separator, whether or not the base had one.
    const struct {
        std::wstring path;
        std::wstring base;
        std::wstring expected;
    } cases[] = {
        {L"TestAddin_A.dll", A(L"/opt/zant"), A(L"/opt/zant/TestAddin_A.dll")},
        // The executable's directory, the usual base, ends with a separator.
        {L"TestAddin_A.dll", A(L"/opt/zant/"), A(L"/opt/zant/TestAddin_A.dll")},
        {P(L"../lib/a.dll"), A(L"/opt/zant/"), A(L"/opt/lib/a.dll")},
        {P(L"./sub/./a.dll"), A(L"/opt"), A(L"/opt/sub/a.dll")},
        {P(L"sub//a.dll"), A(L"/opt"), A(L"/opt/sub/a.dll")},
        {A(L"/srv/x/../a.dll"), A(L"/opt"), A(L"/srv/a.dll")},  // absolute: the base plays no part
        {L"", A(L"/opt/zant"), A(L"/opt/zant/")},
        {L"", A(L"/opt/zant/"), A(L"/opt/zant/")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilePath::GetAbsolutePath(c.path, c.base), c.expected) << Narrow(c.path) << " in " << Narrow(c.base);
    }

    // A relative base is itself taken from the working directory: the answer is still absolute.
    const std::wstring fromRelative = FilePath::GetAbsolutePath(L"a.dll", L"rel");
    EXPECT_TRUE(os::ToNativePath(fromRelative).is_absolute()) << Narrow(fromRelative);
    // Only the ending can be fixed here, because the front part is whatever directory the test
    // happens to run in.
    EXPECT_TRUE(zant::StringUtil::EndWith(fromRelative, P(L"/rel/a.dll"))) << Narrow(fromRelative);
}

// On POSIX a path that is already normal is resolved on its text alone; the answers must be
// those of std::filesystem, wherever a dot, a doubled separator or an odd code point stands.
TEST(FilePathTest, PathPartsAgreeWithTheStandardLibrary)
{
    if (!IsPosix()) {
        GTEST_SKIP() << "the shortcut is taken on POSIX only";
    }
    const std::wstring escapedByte = std::wstring(L"x") + static_cast<wchar_t>(0xDCFF);
    const std::wstring loneSurrogate = std::wstring(L"x") + static_cast<wchar_t>(0xD800);
    // Bases that are already normal stand beside ones that need work, such as "/opt//zant/" and
    // "/opt/..". Names like ".hidden" and "..." contain dots but are ordinary names and must not
    // be taken for dot segments.
    const std::wstring bases[] = {L"/opt/zant/", L"/opt/zant", L"/", L"/opt//zant/", L"/opt/./zant", L"/opt/..",
                                  L"/.hidden/...", L"/opt/" + escapedByte};
    const std::wstring relatives[] = {L"a.so", L"sub/a.so", L"sub/", L"./a.so", L"sub/../a.so", L"..", L".",
                                      L"a//b", L"...", L".a/..b", escapedByte, loneSurrogate + L"/a"};
    // lexically_normal works on the text alone, so none of these paths has to exist. Base
    // "/opt/.." with "a.so" joins to "/opt/../a.so" and normalises to "/a.so".
    const auto standard = [](const fs::path& path) { return os::FromNativePath(path.lexically_normal()); };
    for (const std::wstring& base : bases) {
        for (const std::wstring& relative : relatives) {
            const std::wstring expected = standard(os::ToNativePath(base) / os::ToNativePath(relative));
            EXPECT_EQ(FilePath::GetAbsolutePath(relative, base), expected)
                << Narrow(relative) << " in " << Narrow(base);
        }
    }
    const std::wstring paths[] = {L"/opt/zant/a.so", L"/a.so", L"/", L"/opt/zant/", L"/opt//a.so", L"/opt/./a.so",
                                  L"/opt/../a.so", L"/opt/..", L"/opt/.", L"/opt/" + escapedByte, L"/opt/" + loneSurrogate};
    for (const std::wstring& path : paths) {
        // parent_path only cuts off the last part and resolves nothing: "/opt/../a.so" gives
        // "/opt/..", not "/". "/" is its own parent, and "/opt/zant/" gives "/opt/zant" because
        // its last part is empty.
        EXPECT_EQ(FilePath(path).GetDirectoryName(), os::FromNativePath(os::ToNativePath(path).parent_path()))
            << Narrow(path);
    }
}

TEST(FilePathTest, RelativePathFromBase)
{
    // Both sides are compared in normal form, so "/opt/./zant/x/../a.dll" from "/opt" is
    // "zant/a.dll". From "/opt/zant" to "/opt/lib/a.dll" one ".." climbs to the shared "/opt".
    // Equal paths give ".", not an empty string.
    const struct {
        std::wstring path;
        std::wstring base;
        std::wstring expected;
    } cases[] = {
        {A(L"/opt/zant/plugin/a.dll"), A(L"/opt/zant"), P(L"plugin/a.dll")},
        {A(L"/opt/zant/plugin/a.dll"), A(L"/opt/zant/"), P(L"plugin/a.dll")},
        {A(L"/opt/lib/a.dll"), A(L"/opt/zant"), P(L"../lib/a.dll")},
        {A(L"/opt/./zant/x/../a.dll"), A(L"/opt"), P(L"zant/a.dll")},
        {A(L"/opt/zant"), A(L"/opt/zant"), L"."},
        {P(L"plugin/a.dll"), A(L"/opt/zant"), P(L"plugin/a.dll")},  // no relative form: unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilePath::GetRelativePath(c.path, c.base), c.expected)
            << Narrow(c.path) << " from " << Narrow(c.base);
    }
    // The drives are written out because A() puts every path on C: and so cannot express this
    // case.
    if (!IsPosix()) {
        // Another drive has no relative form.
        EXPECT_EQ(FilePath::GetRelativePath(L"D:\\a.dll", L"C:\\opt"), L"D:\\a.dll");
    }
}

TEST(FilePathTest, CombineJoinsWithOneSeparator)
{
    // Combine differs from GetAbsolutePath in two ways seen here: a relative directory gives a
    // relative result, and an empty name adds no separator, so "/opt" and "" stay "/opt".
    const struct {
        std::wstring directory;
        std::wstring name;
        std::wstring expected;
    } cases[] = {
        {A(L"/opt/zant"), L"a.addin", A(L"/opt/zant/a.addin")},
        {A(L"/opt/zant/"), L"a.addin", A(L"/opt/zant/a.addin")},
        {A(L"/opt/zant/"), P(L"FormatTranslator/a"), A(L"/opt/zant/FormatTranslator/a")},
        {A(L"/opt/zant/"), A(L"/other"), A(L"/other")},  // an absolute name replaces the directory
        {A(L"/opt"), P(L"zant/a.addin"), A(L"/opt/zant/a.addin")},
        {L"plugin_config", L"a.addin", P(L"plugin_config/a.addin")},  // stays relative
        {L"", L"a.addin", L"a.addin"},
        {A(L"/opt"), L"", A(L"/opt")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilePath::Combine(c.directory, c.name), c.expected) << Narrow(c.directory) << " + " << Narrow(c.name);
    }
}

// The target is stored in the link as given, so a relative one is looked up from the directory
// that holds the link, and it need not exist. Failure comes back through the error code instead of
// an exception, which lets SetUp carry on without links. Windows tells file links from directory
// links, so the caller has to say which is wanted.
bool TryLink(const fs::path& target, const fs::path& link, bool directory)
{
    std::error_code error;
    if (directory) {
        fs::create_directory_symlink(target, link, error);
    } else {
        fs::create_symlink(target, link, error);
    }
    return !error;
}

bool TryFifo(const fs::path& path)
{
#ifndef _WIN32
    // Mode 0600 lets only the owner read and write; mkfifo returns 0 on success.
    return ::mkfifo(path.c_str(), 0600) == 0;
#else
    (void)path;
    // The cast above keeps the unused parameter from raising a warning in this branch.
    return false;
#endif
}

// A tree with one of each kind of entry. Links need a privilege on Windows and FIFOs exist on
// POSIX only: what cannot be made is left out, and the tests check the rest.
class FileTreeTest : public testing::Test {
protected:
    // An entry is put in m_expected only after it has really been made, so the map describes the
    // tree on the present system. The tests rely on this when they compare counts.
    void SetUp() override
    {
        m_tree.WriteBytes("file.txt", "x");
        // This also brings "sub" into being; nothing else creates that directory.
        m_tree.WriteBytes("sub/inner.txt", "y");
        m_expected = {{L"file.txt", Kind::File}, {L"sub", Kind::Directory}};
        const fs::path root = m_tree.Root();
        // A link is expected under the kind of its target, not as a kind of its own.
        if (TryLink("file.txt", root / "link-file", false)) {
            m_expected[L"link-file"] = Kind::File;
        }
        if (TryLink("sub", root / "link-dir", true)) {
            m_expected[L"link-dir"] = Kind::Directory;
        }
        // Nothing ever creates "missing.txt", so the link has no target to take a kind from and is
        // expected as Other.
        if (TryLink("missing.txt", root / "broken", false)) {
            m_expected[L"broken"] = Kind::Other;
        }
        if (TryFifo(root / "fifo")) {
            m_expected[L"fifo"] = Kind::Other;
        }
    }

    bool Has(const std::wstring& name) const { return m_expected.count(name) != 0; }

    // gtest builds a new fixture object for each test, so a test may add its own entries without
    // disturbing the next one.
    zant::test::TempTree m_tree;
    // Holds names directly below the root only; "sub/inner.txt" is deliberately absent. A test
    // that adds an entry to the root must not compare against this map without adding it here too.
    std::map<std::wstring, Kind> m_expected;
};

// Every entry of a directory by name, each expected once.
std::map<std::wstring, DirectoryEntry> Collect(const std::wstring& directory)
{
    std::map<std::wstring, DirectoryEntry> entries;
    // A default-constructed iterator serves as the end, in the manner of std::filesystem.
    for (DirectoryIterator it(directory); it != DirectoryIterator(); ++it) {
        // The map alone would silently swallow a repeated name, so the result of emplace is
        // checked. It has to be EXPECT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(entries.emplace(it->GetName(), *it).second) << "twice: " << Narrow(it->GetName());
    }
    return entries;
}

TEST_F(FileTreeTest, FileInfoFollowsLinksAndCountsOnlyRegularFiles)
{
    // FileInfo looks through links, so "broken" does not exist for it although the iterator lists
    // that name. The FIFO exists but is neither file nor directory.
    const struct {
        std::wstring name;
        bool exists;
        bool file;
        bool directory;
    } cases[] = {
        {L"file.txt", true, true, false}, {L"sub", true, false, true},      {L"missing", false, false, false},
        {L"link-file", true, true, false}, {L"link-dir", true, false, true}, {L"broken", false, false, false},
        {L"fifo", true, false, false},
    };
    for (const auto& c : cases) {
        // "missing" is never in m_expected, so without its own test here Has would skip the row
        // that checks absence.
        if (c.name != L"missing" && !Has(c.name)) {
            continue;  // not made on this system
        }
        const FileInfo info(FilePath::Combine(m_tree.Path(), c.name));
        EXPECT_EQ(info.Exists(), c.exists) << Narrow(c.name);
        EXPECT_EQ(info.IsFile(), c.file) << Narrow(c.name);
        EXPECT_EQ(info.IsDirectory(), c.directory) << Narrow(c.name);
    }
    EXPECT_FALSE(FileInfo(L"").Exists());
    // Here a regular file stands where a directory is needed. POSIX reports that with a different
    // error than a missing name, and the answer must be the same.
    EXPECT_FALSE(FileInfo(FilePath::Combine(m_tree.Path(), P(L"file.txt/below"))).Exists());
    if (IsPosix()) {
        const FileInfo device(L"/dev/null");  // a character device
        EXPECT_TRUE(device.Exists());
        EXPECT_FALSE(device.IsFile());
        EXPECT_FALSE(device.IsDirectory());
    }
}

TEST_F(FileTreeTest, IteratorYieldsEveryEntryOnceWithItsKind)
{
    // With and without a trailing separator the entries and their full names are the same.
    for (const std::wstring& directory : {m_tree.Path(), m_tree.Path() + os::PathSeparator()}) {
        SCOPED_TRACE(Narrow(directory));
        const std::map<std::wstring, DirectoryEntry> entries = Collect(directory);
        // Equal sizes together with every expected name being found prove that the two sets match,
        // with no extra entries.
        ASSERT_EQ(entries.size(), m_expected.size());
        for (const auto& [name, kind] : m_expected) {
            const auto found = entries.find(name);
            // Must be ASSERT: the next line dereferences the iterator, which is not allowed at the
            // end.
            ASSERT_NE(found, entries.end()) << Narrow(name);
            const DirectoryEntry& entry = found->second;
            EXPECT_EQ(entry.GetKind(), kind) << Narrow(name);
            EXPECT_EQ(entry.IsFile(), kind == Kind::File) << Narrow(name);
            EXPECT_EQ(entry.IsDirectory(), kind == Kind::Directory) << Narrow(name);
            // The expected name is built from the path without the extra separator in both passes,
            // so the second pass would expose a doubled one.
            EXPECT_EQ(entry.GetFullName(), FilePath::Combine(m_tree.Path(), name));
        }
    }
    // A directory reached by its full name is walked like any other.
    const std::map<std::wstring, DirectoryEntry> inner = Collect(Collect(m_tree.Path()).at(L"sub").GetFullName());
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner.begin()->first, L"inner.txt");
    EXPECT_TRUE(inner.begin()->second.IsFile());
}

TEST_F(FileTreeTest, IteratorYieldsNothingForWhatCannotBeRead)
{
    const std::wstring empty = m_tree.MakeDirectory("empty");
    const std::wstring missing = FilePath::Combine(m_tree.Path(), L"missing");
    const std::wstring file = FilePath::Combine(m_tree.Path(), L"file.txt");
    // The four cases are an empty directory, a name that does not exist, a regular file and an
    // empty path. Each must compare equal to the end at once and must not throw.
    for (const std::wstring& directory : {empty, missing, file, std::wstring()}) {
        DirectoryIterator it(directory);
        EXPECT_TRUE(it == DirectoryIterator()) << Narrow(directory);
        ++it;  // moving past the end stays at the end
        EXPECT_TRUE(it == DirectoryIterator()) << Narrow(directory);
    }
    if (Has(L"broken")) {
        EXPECT_TRUE(DirectoryIterator(FilePath::Combine(m_tree.Path(), L"broken")) == DirectoryIterator());
    }
}

TEST_F(FileTreeTest, IteratorYieldsNothingForAnUnreadableDirectory)
{
    const std::wstring locked = m_tree.MakeDirectory("locked");
    // The file goes in before the permissions are taken away, since afterwards nothing could be
    // created there. It also gives a wrongly successful listing something to yield.
    m_tree.WriteBytes("locked/hidden.txt", "z");
    const fs::path native = os::ToNativePath(locked);
    fs::permissions(native, fs::perms::none);
    std::error_code error;
    // The standard iterator finds out whether the permission change has any effect for this
    // process; its error decides between testing and skipping.
    const fs::directory_iterator probe(native, error);
    if (!error) {
        // The super-user reads every directory, and Windows has no such permission bits.
        fs::permissions(native, fs::perms::owner_all);
        GTEST_SKIP() << "this process can read a directory without read permission";
    }
    EXPECT_TRUE(DirectoryIterator(locked) == DirectoryIterator());
    // An unreadable directory looks just like an empty one when iterated, and Failed is what tells
    // them apart.
    EXPECT_TRUE(DirectoryIterator(locked).Failed());
    // The contents of a directory without permissions cannot be removed, so they are given back
    // before the test ends. The checks above are EXPECT, not ASSERT, so that a failure still
    // reaches this line.
    fs::permissions(native, fs::perms::owner_all);
}

TEST_F(FileTreeTest, IteratorSaysWhenTheSystemWouldNotListTheDirectory)
{
    EXPECT_TRUE(DirectoryIterator(m_tree.Path("absent")).Failed());
    // WriteBytes returns the path of the file it wrote, which is then opened as though it were a
    // directory.
    EXPECT_TRUE(DirectoryIterator(m_tree.WriteBytes("plain.txt", "x")).Failed());
    EXPECT_FALSE(DirectoryIterator(m_tree.MakeDirectory("empty")).Failed());
    // Walked by hand, not through Collect, because the state of the iterator after its last step
    // is what matters.
    DirectoryIterator entry(m_tree.Path());
    while (entry != DirectoryIterator()) {
        ++entry;
    }
    EXPECT_FALSE(entry.Failed()) << "coming to the end is no failure";
    EXPECT_FALSE(DirectoryIterator().Failed());
}

// A listing that fails after it opened and gave an entry (the list of open descriptors of a
// child process that has ended meanwhile): the iterator comes to its end and says it failed.
// The same list read to its end while the child lives is no failure.
TEST_F(FileTreeTest, IteratorSaysWhenTheListingFailsAfterItOpened)
{
    for (const bool endChild : {false, true}) {
        SCOPED_TRACE(endChild ? "child ended after the first entry" : "child alive");
        zant::test::DirectoryHolder holder(m_tree.Path());
        if (holder.Listing().empty()) {
            GTEST_SKIP() << "no list of a process's open descriptors here (/proc/<pid>/fd is Linux's)";
        }
        DirectoryIterator entry(holder.Listing());
        ASSERT_TRUE(entry != DirectoryIterator());
        EXPECT_TRUE(entry->IsDirectory()) << "the one entry is the directory held";
        if (endChild) {
            holder.End();
        }
        ++entry;
        EXPECT_TRUE(entry == DirectoryIterator());
        EXPECT_EQ(entry.Failed(), endChild);
    }
}

// Linux file names are bytes in no particular encoding; a name that is not UTF-8 must be
// listed, and its full name must still reach the file. (Windows names are always UTF-16.)
TEST(DirectoryIteratorTest, NamesThatAreNotUtf8StillReachTheirFiles)
{
    if (!IsPosix()) {
        GTEST_SKIP() << "file names are UTF-16 on Windows";
    }
    zant::test::TempTree tree;
    const fs::path root = tree.Root();
    {
        // The byte 0xFF never occurs in valid UTF-8. The surrounding block closes the stream, so
        // the content is on disk before it is read back below.
        std::ofstream out(root / fs::path(std::string("bad\xFF.addin")), std::ios::binary);
        out << "content";
        if (!out) {
            GTEST_SKIP() << "this file system refuses names that are not UTF-8";
        }
    }
    fs::create_directory(root / fs::path(std::string("dir\xFE")));
    std::ofstream(root / fs::path(std::string("dir\xFE/inner.addin"))) << "inner";

    std::map<std::wstring, DirectoryEntry> entries;
    // The map is declared outside the macro so that it remains visible to the checks that follow.
    ASSERT_NO_THROW(entries = Collect(tree.Path()));
    ASSERT_EQ(entries.size(), 2u);

    // The invalid byte 0xFF is expected as the single code unit 0xDCFF, with the valid characters
    // around it unchanged.
    const std::wstring fileName = L"bad" + std::wstring(1, static_cast<wchar_t>(0xDCFF)) + L".addin";
    ASSERT_EQ(entries.count(fileName), 1u);
    const DirectoryEntry& file = entries.at(fileName);
    EXPECT_TRUE(file.IsFile());
    EXPECT_TRUE(FileInfo(file.GetFullName()).IsFile());
    // The way back must restore the original byte, not a UTF-8 encoding of 0xDCFF, which would
    // name a different file.
    EXPECT_EQ(os::ToNativePath(file.GetFullName()), root / fs::path(std::string("bad\xFF.addin")));
    std::ifstream in(os::ToNativePath(file.GetFullName()), std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being read as a function
    // declaration.
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "content");

    const std::wstring dirName = L"dir" + std::wstring(1, static_cast<wchar_t>(0xDCFE));
    ASSERT_EQ(entries.count(dirName), 1u);
    EXPECT_TRUE(entries.at(dirName).IsDirectory());
    // Here the odd byte sits in the directory part, so it must survive both opening the directory
    // and building the full names of its entries.
    const std::map<std::wstring, DirectoryEntry> inner = Collect(entries.at(dirName).GetFullName());
    ASSERT_EQ(inner.count(L"inner.addin"), 1u);
    EXPECT_TRUE(FileInfo(inner.at(L"inner.addin").GetFullName()).IsFile());
}

TEST_F(FileTreeTest, CanonicalPathResolvesDotsAndLinks)
{
    // The temporary directory may itself lie behind a link, so the expected paths start from the
    // canonical root and not from m_tree.Path().
    const std::wstring root = os::FromNativePath(fs::canonical(m_tree.Root()));
    const std::wstring expected = root + P(L"/file.txt");
    EXPECT_EQ(FilePath::GetCanonicalPath(m_tree.Path() + P(L"/sub/./../file.txt")), expected);
    if (Has(L"link-file")) {
        EXPECT_EQ(FilePath::GetCanonicalPath(FilePath::Combine(m_tree.Path(), L"link-file")), expected);
    }
    if (Has(L"link-dir")) {
        // The link is replaced by its target in the middle of a path too: "link-dir" becomes
        // "sub".
        EXPECT_EQ(FilePath::GetCanonicalPath(m_tree.Path() + P(L"/link-dir/inner.txt")), root + P(L"/sub/inner.txt"));
    }
    // A path that cannot be resolved gives an empty string, and so does a link whose target is
    // missing.
    EXPECT_EQ(FilePath::GetCanonicalPath(FilePath::Combine(m_tree.Path(), L"missing")), L"");
    if (Has(L"broken")) {
        EXPECT_EQ(FilePath::GetCanonicalPath(FilePath::Combine(m_tree.Path(), L"broken")), L"");
    }
}

}  // namespace
