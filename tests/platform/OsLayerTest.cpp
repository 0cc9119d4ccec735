// Tests of the OS layer: executable path, environment, separators and the UTF-8 conversion.
#include "zant/os/ChildProcess.h"
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>  // mkfifo: Windows has no FIFOs in its file system
#include <unistd.h>

#include <chrono>
#include <future>
#endif

namespace {

namespace fs = std::filesystem;
namespace os = zant::os;

// Wide text from code units given as numbers, for surrogates and escapes that literals garble.
std::wstring Units(std::initializer_list<unsigned> units)
{
    std::wstring text;
    for (const unsigned unit : units) {
        text += static_cast<wchar_t>(unit);
    }
    return text;
}

bool IsPosix()
{
    return os::PathSeparator() == L'/';
}

// The variable through which a copy of this executable learns that it is the copy (see below).
const wchar_t kExpectedExecutable[] = L"ZANT_TEST_EXPECTED_EXECUTABLE";

TEST(OsLayerTest, ExecutablePathNamesThisExecutable)
{
    const std::wstring path = os::GetExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(os::ToNativePath(path).is_absolute()) << os::ToUtf8(path);
    EXPECT_TRUE(zant::FileInfo(path).IsFile()) << os::ToUtf8(path);
    // The executable, not one of the libraries that asks.
    EXPECT_EQ(os::ToNativePath(path).stem(), fs::path("PlatformTests")) << os::ToUtf8(path);
}

// The path is read into a buffer that grows: run a copy of this executable from a directory far
// deeper than any first guess of a buffer size, and have the copy compare what it reads.
TEST(OsLayerTest, ExecutablePathIsNotCutShort)
{
    const std::wstring expected = os::ReadEnvironmentVariable(kExpectedExecutable);
    if (!expected.empty()) {
        EXPECT_EQ(os::GetExecutablePath(), expected);  // this process is the copy
        return;
    }
    // Windows cannot start a program from a path past 260 characters by itself (nor can Wine):
    // there the CTest case PlatformTests.LongExecutablePath starts the copy from outside.
    if (!IsPosix()) {
        GTEST_SKIP() << "started from a long path by PlatformTests.LongExecutablePath on Windows";
    }
    zant::test::TempTree tree;
    std::string deep;
    for (int i = 0; i < 20; ++i) {
        deep += "/" + std::string(60, static_cast<char>('a' + i));
    }
    const std::wstring directory = tree.MakeDirectory(deep.substr(1));
    const std::wstring self = os::GetExecutablePath();
    const std::wstring copy = directory + L"/PlatformTests";
    ASSERT_GT(copy.size(), 1200u);
    fs::copy_file(os::ToNativePath(self), os::ToNativePath(copy));

    // The copy's own directory holds none of the project's libraries: point the loader at ours.
    // (The copy inherits the environment; this process's loader read its own at its start.)
    const std::wstring libraries = os::FromNativePath(os::ToNativePath(self).parent_path());
    const std::wstring loaderPath = os::ReadEnvironmentVariable(L"LD_LIBRARY_PATH");
    ASSERT_TRUE(os::WriteEnvironmentVariable(kExpectedExecutable, copy));
    ASSERT_TRUE(os::WriteEnvironmentVariable(L"LD_LIBRARY_PATH", libraries));
    os::ChildProcess child = os::StartProgram(copy, {L"--gtest_filter=OsLayerTest.ExecutablePathIsNotCutShort"});
    const int status = os::WaitProcess(child)->Status();
    zant::test::RemoveEnvironmentVariable(kExpectedExecutable);
    if (loaderPath.empty()) {
        zant::test::RemoveEnvironmentVariable(L"LD_LIBRARY_PATH");
    } else {
        os::WriteEnvironmentVariable(L"LD_LIBRARY_PATH", loaderPath);
    }
    EXPECT_EQ(status, 0) << os::ToUtf8(copy);
}

TEST(OsLayerTest, SeparatorsAreTheSystemsOwn)
{
    EXPECT_EQ(os::PathSeparator(), static_cast<wchar_t>(fs::path::preferred_separator));
    if (os::PathSeparator() == L'\\') {
        EXPECT_STREQ(os::PathVariableName(), L"Path");
        EXPECT_EQ(os::PathListSeparator(), L';');
    } else {
        EXPECT_STREQ(os::PathVariableName(), L"PATH");
        EXPECT_EQ(os::PathListSeparator(), L':');
    }
    // The name is that of the variable the process really searches.
    EXPECT_FALSE(os::ReadEnvironmentVariable(os::PathVariableName()).empty());
}

TEST(OsLayerTest, MissingEnvironmentVariableReadsEmpty)
{
    EXPECT_EQ(os::ReadEnvironmentVariable(L"ZANT_TEST_NEVER_SET_ANYWHERE"), L"");
}

TEST(OsLayerTest, EnvironmentVariableRoundTripsNonAsciiText)
{
    const std::wstring name = L"ZANT_TEST_ROUND_TRIP";
    const std::wstring value = L"C:\\\u6A21\u5757;/tmp/\u00E9t\u00E9;\U0001F600";
    ASSERT_TRUE(os::WriteEnvironmentVariable(name, value));
    EXPECT_EQ(os::ReadEnvironmentVariable(name), value);
    if (IsPosix()) {
        // Other code of the process reads the same variable as UTF-8. (On Windows the C run
        // time keeps its own copy of the environment, so there is nothing to compare with.)
        const char* raw = std::getenv("ZANT_TEST_ROUND_TRIP");
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::string(raw), os::ToUtf8(value));
    }

    ASSERT_TRUE(os::WriteEnvironmentVariable(name, L"second"));
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"second");
    ASSERT_TRUE(os::WriteEnvironmentVariable(name, L""));
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"");
    if (IsPosix()) {
        EXPECT_STREQ(std::getenv("ZANT_TEST_ROUND_TRIP"), "");  // kept, empty: not removed
    }

    ASSERT_TRUE(os::WriteEnvironmentVariable(name, L"again"));
    EXPECT_TRUE(zant::test::RemoveEnvironmentVariable(name));
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"");
    if (IsPosix()) {
        EXPECT_EQ(std::getenv("ZANT_TEST_ROUND_TRIP"), nullptr);
    }
}

// One object, one identity, whichever path reaches it; another object, another identity.
TEST(OsLayerTest, FileIdentityNamesTheObjectNotThePath)
{
    const zant::test::TempTree tree;
    const std::wstring a = tree.MakeDirectory("a");
    const std::wstring b = tree.MakeDirectory("b");
    const std::wstring file = tree.WriteBytes("a/file.txt", "x");
    ASSERT_FALSE(os::FileIdentity(a).empty());
    EXPECT_EQ(os::FileIdentity(a), os::FileIdentity(zant::test::Wide(tree.Root() / "b" / ".." / "a")));
    EXPECT_NE(os::FileIdentity(a), os::FileIdentity(b));
    EXPECT_NE(os::FileIdentity(a), os::FileIdentity(file));
    EXPECT_EQ(os::FileIdentity(tree.Path("absent")), "");
    std::error_code error;
    fs::create_directory_symlink(os::ToNativePath(a), tree.Root() / "link", error);
    if (!error) {
        EXPECT_EQ(os::FileIdentity(tree.Path("link")), os::FileIdentity(a)) << "links are followed";
    }
}

TEST(OsLayerTest, EnvironmentVariableNamesTheSystemRefusesAreRefused)
{
    for (const wchar_t* name : {L"", L"ZANT=TEST"}) {
        EXPECT_FALSE(os::WriteEnvironmentVariable(name, L"value")) << os::ToUtf8(name);
    }
    EXPECT_EQ(os::ReadEnvironmentVariable(L"ZANT"), L"");
}

// A load saves the search path as a prepared setting of its current value and sets directories
// in front of it: both are the very settings of the whole values, however they were reached,
// and the second time they are asked for they are the same again. An empty value gets no
// separator after the directories.
TEST(OsLayerTest, SettingsOfTheCurrentValueAndInFrontOfItAreThoseOfTheWholeValues)
{
    const std::wstring name = L"ZANT_TEST_IN_FRONT";
    const std::wstring front = L"/front";
    for (const std::wstring& value : {std::wstring(2000, L'p'), std::wstring(L"/\u6A21\u5757"), std::wstring()}) {
        SCOPED_TRACE(os::ToUtf8(value.substr(0, 10)));
        const std::wstring joined = value.empty() ? front : front + os::PathListSeparator() + value;
        ASSERT_TRUE(os::WriteEnvironmentVariable(name, value));
        const os::EnvironmentText* const current = os::PrepareCurrentEnvironmentVariable(name);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(os::PreparedValue(current), value);
        EXPECT_EQ(current, os::PrepareEnvironmentVariable(name, value));
        const os::EnvironmentText* const inFront = os::PrepareInFront(current, front);
        EXPECT_EQ(inFront, os::PrepareEnvironmentVariable(name, joined));
        EXPECT_EQ(os::PrepareInFront(current, front), inFront);
        EXPECT_EQ(os::PreparedValue(inFront), joined);
        ASSERT_TRUE(os::SetPreparedEnvironmentVariable(inFront));
        EXPECT_EQ(os::ReadEnvironmentVariable(name), joined);
        ASSERT_TRUE(os::SetPreparedEnvironmentVariable(current));
        EXPECT_EQ(os::ReadEnvironmentVariable(name), value);
        EXPECT_EQ(zant::test::EnvironmentVariableSpelling(name), name) << "set, even when empty";
    }
    // Absent: its setting removes it again, and the directories in front of it stand alone.
    ASSERT_TRUE(zant::test::RemoveEnvironmentVariable(name));
    const os::EnvironmentText* const absent = os::PrepareCurrentEnvironmentVariable(name);
    EXPECT_EQ(os::PreparedValue(absent), L"");
    EXPECT_EQ(os::PrepareCurrentEnvironmentVariable(name), absent);
    const os::EnvironmentText* const alone = os::PrepareInFront(absent, front);
    EXPECT_EQ(alone, os::PrepareEnvironmentVariable(name, front));
    ASSERT_TRUE(os::SetPreparedEnvironmentVariable(alone));
    EXPECT_EQ(os::ReadEnvironmentVariable(name), front);
    ASSERT_TRUE(os::SetPreparedEnvironmentVariable(absent));
    EXPECT_EQ(zant::test::EnvironmentVariableSpelling(name), L"") << "removed, not set empty";
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"");
#ifndef _WIN32
    // Set by other code: its value, not the layer's last text.
    ASSERT_TRUE(os::WriteEnvironmentVariable(name, L"/layer"));
    ASSERT_EQ(::setenv("ZANT_TEST_IN_FRONT", "/other", 1), 0);
    EXPECT_EQ(os::PreparedValue(os::PrepareCurrentEnvironmentVariable(name)), L"/other");
#endif
    EXPECT_EQ(os::PrepareCurrentEnvironmentVariable(L""), nullptr);
    EXPECT_EQ(os::PrepareCurrentEnvironmentVariable(L"ZANT=TEST"), nullptr);
    EXPECT_EQ(os::PrepareInFront(nullptr, front), nullptr);
    EXPECT_EQ(os::PreparedValue(nullptr), L"");
    EXPECT_TRUE(zant::test::RemoveEnvironmentVariable(name));
}

#ifndef _WIN32
// A read must give what other code of the process set last, not what the layer wrote before it.
TEST(OsLayerTest, EnvironmentReadsSeeWritesByOtherCode)
{
    const std::wstring name = L"ZANT_TEST_OTHER_WRITER";
    ASSERT_TRUE(os::WriteEnvironmentVariable(name, L"/layer/one:/layer/two"));
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"/layer/one:/layer/two");
    ASSERT_EQ(::setenv("ZANT_TEST_OTHER_WRITER", "/other", 1), 0);
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"/other");

    // The layer's texts are handed over again: an ASCII one, one that is not ASCII, then one
    // that other code replaces with its own.
    ASSERT_TRUE(os::WriteEnvironmentVariable(name, L"/layer"));
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"/layer");
    ASSERT_TRUE(os::WriteEnvironmentVariable(name, L"/\u6A21\u5757"));
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"/\u6A21\u5757");
    ASSERT_TRUE(os::WriteEnvironmentVariable(name, L"/x"));
    static char other[] = "ZANT_TEST_OTHER_WRITER=/put";
    ASSERT_EQ(::putenv(other), 0);
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"/put");
    ASSERT_EQ(::unsetenv("ZANT_TEST_OTHER_WRITER"), 0);
    EXPECT_EQ(os::ReadEnvironmentVariable(name), L"");
}
#endif

// The texts the environment points at must exist once in the process: the environment is
// compiled into ZantDevService alone, and every other library and program calls it there.
TEST(OsLayerTest, EnvironmentLivesInZantDevServiceAlone)
{
    const std::wstring library = zant::test::ModuleFileNameOf(reinterpret_cast<const void*>(&os::PrepareEnvironmentVariable));
    if (library.empty()) {
        GTEST_SKIP() << "the system does not say which module holds an address";
    }
    for (const void* function : {reinterpret_cast<const void*>(&os::ReadEnvironmentVariable),
                                 reinterpret_cast<const void*>(&os::WriteEnvironmentVariable),
                                 reinterpret_cast<const void*>(&os::SetPreparedEnvironmentVariable),
                                 reinterpret_cast<const void*>(&os::PrepareCurrentEnvironmentVariable),
                                 reinterpret_cast<const void*>(&os::PrepareInFront)}) {
        EXPECT_EQ(zant::test::ModuleFileNameOf(function), library);
    }
    EXPECT_NE(library.find(L"ZantDevService"), std::wstring::npos) << os::ToUtf8(library);
    // And not the OS layer's stateless part, which every library holds a copy of.
    EXPECT_NE(zant::test::ModuleFileNameOf(reinterpret_cast<const void*>(&os::PathSeparator)), library);
}

#ifndef _WIN32
// The environment points at the layer's texts, and any thread may hold what getenv gave it: a
// text once handed over is never freed or written again, and a value that recurs is handed over
// as the text made for it the first time, so that memory stays bounded.
TEST(OsLayerTest, EnvironmentTextsAreKeptUnchangedAndOncePerValue)
{
    const std::wstring name = L"ZANT_TEST_RECURRING_VALUES";
    // Of different lengths, one not ASCII: no two share a buffer however a layer would fit them.
    const std::wstring values[] = {std::wstring(1000, L'a'), L"b", std::wstring(1500, L'c'), L"/\u6A21\u5757"};
    std::vector<const char*> kept;
    for (const std::wstring& value : values) {
        ASSERT_TRUE(os::WriteEnvironmentVariable(name, value));
        kept.push_back(std::getenv("ZANT_TEST_RECURRING_VALUES"));
    }
    const std::size_t before = zant::test::HeapInUse();
    constexpr int kRounds = 500;  // 2,000 writes: about 1.3 MB if every write kept a new text
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < std::size(values); ++i) {
            ASSERT_TRUE(os::WriteEnvironmentVariable(name, values[i]));
            ASSERT_EQ(std::getenv("ZANT_TEST_RECURRING_VALUES"), kept[i]) << "round " << round << ": the same text";
        }
    }
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(kept[i], os::ToUtf8(values[i])) << "value " << i << " as it was first handed over";
    }
    if (before != 0) {
        EXPECT_LT(zant::test::HeapInUse(), before + 16 * 1024);
    }
    // Other code replacing the text does not make the layer give up its own.
    ASSERT_EQ(::setenv("ZANT_TEST_RECURRING_VALUES", "other", 1), 0);
    ASSERT_TRUE(os::WriteEnvironmentVariable(name, values[1]));
    EXPECT_EQ(std::getenv("ZANT_TEST_RECURRING_VALUES"), kept[1]);
    EXPECT_TRUE(zant::test::RemoveEnvironmentVariable(name));
    EXPECT_EQ(std::getenv("ZANT_TEST_RECURRING_VALUES"), nullptr);
    EXPECT_STREQ(kept[0], os::ToUtf8(values[0]).c_str()) << "removing the variable frees nothing";
}
#endif

TEST(OsLayerTest, ReadRegularFileGivesTheBytesOfFilesOnly)
{
    const zant::test::TempTree tree;
    const std::string bytes("\xFF\xFE<\0A\0>\0\0\r\n", 11);  // any bytes, zeros included
    std::string contents = "untouched";
    ASSERT_TRUE(os::ReadRegularFile(tree.WriteBytes("bytes.bin", bytes), contents));
    EXPECT_EQ(contents, bytes);
    ASSERT_TRUE(os::ReadRegularFile(tree.WriteBytes("empty.bin", ""), contents));
    EXPECT_EQ(contents, "");

    contents = "untouched";
    EXPECT_FALSE(os::ReadRegularFile(tree.Path("missing.bin"), contents));
    EXPECT_FALSE(os::ReadRegularFile(tree.MakeDirectory("directory.bin"), contents));
#ifndef _WIN32
    // Opening a FIFO to read it would wait for a writer; it is refused without waiting.
    const fs::path fifo = tree.Root() / "fifo.bin";
    if (mkfifo(fifo.c_str(), 0600) == 0) {
        auto read = std::async(std::launch::async, [&] { return os::ReadRegularFile(tree.Path("fifo.bin"), contents); });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Free the blocked reader so that the test fails instead of hanging.
            while (read.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    close(writer);
                }
            }
            ADD_FAILURE() << "reading the FIFO waited for a writer";
        }
        EXPECT_FALSE(read.get());
    }
#endif
    EXPECT_EQ(contents, "untouched");
}

// The walk's listing: each entry named, opened and asked about relative to the open directory,
// with the same answers as the paths themselves give.
TEST(OsLayerTest, ListingReadsAndOpensItsEntriesRelativeToItsDirectory)
{
    const zant::test::TempTree tree;
    const std::string small("<Addin/>\0\xFF", 10);
    const std::string large(200 * 1024, 'x');  // past the first read of a listed file
    tree.WriteBytes("dir/small.addin", small);
    tree.WriteBytes("dir/large.addin", large);
    tree.WriteBytes("dir/sub/inner.addin", "inner");
    const std::wstring directory = tree.Path("dir");
#ifndef _WIN32
    fs::create_symlink("small.addin", tree.Root() / "dir" / "link.addin");
    const bool fifo = mkfifo((tree.Root() / "dir" / "fifo.addin").c_str(), 0600) == 0;
#endif

    const os::DirectoryHandle listing = os::OpenDirectory(directory);
    ASSERT_NE(listing, nullptr);
    std::vector<std::wstring> names;
    std::wstring name;
    std::wstring path;
    os::PathKind kind = os::PathKind::None;
    std::string buffer = "stale bytes";
    while (os::ReadDirectoryName(listing, name, kind)) {
        names.push_back(name);
        SCOPED_TRACE(testing::Message() << zant::test::Native(name));
        os::ListedPath(listing, path);
        EXPECT_EQ(path, zant::test::Wide(tree.Root() / "dir" / zant::test::Native(name)));
        EXPECT_EQ(kind, os::QueryPathKind(path));
        std::size_t size = 12345;
        const bool read = os::ReadListedFile(listing, buffer, size);
        std::string whole;
        EXPECT_EQ(read, kind == os::PathKind::File && os::ReadRegularFile(path, whole));
        if (read) {
            EXPECT_EQ(buffer.substr(0, size), whole);
        } else {
            EXPECT_EQ(size, 12345u);
        }
        if (kind == os::PathKind::Directory) {
            const os::DirectoryHandle sub = os::OpenListedDirectory(listing, path);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(os::DirectoryIdentity(sub), os::FileIdentity(path));
            ASSERT_TRUE(os::ReadDirectoryName(sub, name, kind));
            EXPECT_EQ(name, L"inner.addin");
            os::ListedPath(sub, path);
            EXPECT_EQ(path, zant::test::Wide(tree.Root() / "dir" / "sub" / "inner.addin"));
            os::CloseDirectory(sub);
        }
    }
    EXPECT_FALSE(os::DirectoryFailed(listing));
    std::sort(names.begin(), names.end());
    std::vector<std::wstring> expected{L"large.addin", L"small.addin", L"sub"};
#ifndef _WIN32
    expected.push_back(L"link.addin");
    if (fifo) {
        expected.push_back(L"fifo.addin");  // listed as other, and never read: nothing waits
    }
#endif
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    // Below the directory's path, the rest is asked about from the open directory (".." too);
    // anything else by its whole path.
    const std::wstring separator(1, os::PathSeparator());
    const std::wstring below = directory + separator;
    const struct {
        std::wstring path;
        os::PathKind kind;
    } queries[] = {
        {below + L"small.addin", os::PathKind::File},
        {below + L"sub", os::PathKind::Directory},
        {below + L"sub" + separator + L".." + separator + L"large.addin", os::PathKind::File},
        {below + L"absent", os::PathKind::None},
        {below, os::PathKind::Directory},
        {directory, os::PathKind::Directory},
        {tree.Path("dir/sub/inner.addin"), os::PathKind::File},
        {tree.Path("elsewhere"), os::PathKind::None},
    };
    for (const auto& query : queries) {
        EXPECT_EQ(os::QueryPathKindIn(listing, query.path), query.kind) << zant::test::Native(query.path);
        EXPECT_EQ(os::QueryPathKindIn(nullptr, query.path), query.kind) << zant::test::Native(query.path);
    }
    os::CloseDirectory(listing);
}

TEST(Utf8Test, ValidTextConvertsBothWays)
{
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"Teigha", "Teigha"},
        {L"\u007F", "\x7F"},
        {L"\u0080", "\xC2\x80"},
        {L"\u07FF", "\xDF\xBF"},
        {L"\u0800", "\xE0\xA0\x80"},
        {L"\u6A21\u5757", "\xE6\xA8\xA1\xE5\x9D\x97"},
        {L"\uD7FF", "\xED\x9F\xBF"},
        {L"\uE000", "\xEE\x80\x80"},
        {L"\uFFFD", "\xEF\xBF\xBD"},
        {L"\U00010000", "\xF0\x90\x80\x80"},  // the first supplementary character: a surrogate pair in UTF-16
        {L"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
        {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::ToUtf8(c.wide), c.utf8);
        EXPECT_EQ(os::FromUtf8(c.utf8), c.wide);
    }
}

// File names on Linux are bytes: whatever is not UTF-8 must come back as the same bytes.
// ASCII runs are found and copied in bulk: a unit that is not ASCII must be met wherever it
// stands.
TEST(Utf8Test, TextIsConvertedTheSameWhereverItsFirstNonAsciiUnitStands)
{
    for (std::size_t position = 0; position < 20; ++position) {
        SCOPED_TRACE(position);
        const std::wstring wide = std::wstring(position, L'a') + L"\u00E9" + std::wstring(5, L'b');
        const std::string utf8 = std::string(position, 'a') + "\xC3\xA9" + std::string(5, 'b');
        EXPECT_EQ(os::ToUtf8(wide), utf8);
        EXPECT_EQ(os::FromUtf8(utf8), wide);
        EXPECT_EQ(os::FromUtf8(std::string(position, 'a') + "\xFF"), std::wstring(position, L'a') + Units({0xDCFF}));
        EXPECT_EQ(os::ToUtf8(std::wstring(position, L'a')), std::string(position, 'a'));
    }
}

TEST(Utf8Test, InvalidBytesAreEscapedAndRoundTrip)
{
    const struct {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"\x80", Units({0xDC80})},
        {"\xFF", Units({0xDCFF})},
        {"a\xFE" "b", Units({'a', 0xDCFE, 'b'})},
        {"\xC0\xAF", Units({0xDCC0, 0xDCAF})},                   // overlong '/'
        {"\xE0\x80\x80", Units({0xDCE0, 0xDC80, 0xDC80})},       // overlong
        {"\xED\xA0\x80", Units({0xDCED, 0xDCA0, 0xDC80})},       // an encoded surrogate
        {"\xF4\x90\x80\x80", Units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},  // above U+10FFFF
        {"\xF5\x80\x80\x80", Units({0xDCF5, 0xDC80, 0xDC80, 0xDC80})},
        {"\xE6\xA8", Units({0xDCE6, 0xDCA8})},                   // cut short at the end
        {"\xE6\xA8" "A", Units({0xDCE6, 0xDCA8, 'A'})},          // cut short by another character
        {"\xC3\xA9\xC3", Units({0xE9, 0xDCC3})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::FromUtf8(c.bytes), c.wide);
        EXPECT_EQ(os::ToUtf8(c.wide), c.bytes);
    }
}

TEST(Utf8Test, UnpairedSurrogatesBecomeReplacementCharacters)
{
    const bool utf16 = sizeof(wchar_t) == 2;
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {Units({0xD800}), "\xEF\xBF\xBD"},
        {Units({'a', 0xDBFF}), "a\xEF\xBF\xBD"},          // a high surrogate at the end
        {Units({0xD800, 'a'}), "\xEF\xBF\xBD" "a"},
        {Units({0xDC7F}), "\xEF\xBF\xBD"},                // just below the escaped bytes
        {Units({0xDD00}), "\xEF\xBF\xBD"},                // just above them
        {Units({0xDFFF, 'b'}), "\xEF\xBF\xBD" "b"},
        {Units({0xDE00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the wrong way round
        // A pair is one character where wide text is UTF-16, two stray surrogates where it is UTF-32.
        {Units({0xD83D, 0xDE00}), utf16 ? "\xF0\x9F\x98\x80" : "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {Units({0xD800, 0xDC80}), utf16 ? "\xF0\x90\x82\x80" : "\xEF\xBF\xBD\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::ToUtf8(c.wide), c.utf8);
    }
    if (!utf16) {
        EXPECT_EQ(os::ToUtf8(Units({0x110000})), "\xEF\xBF\xBD");  // beyond Unicode
    }
}

}  // namespace
