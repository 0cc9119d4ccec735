// zant-addin and the descriptor cache: list, check and run with --cache use one as a host does
// and say what it did; cache show, verify and drop on caches written by them, changed files, a
// cache made stale by hand and files that are no cache.
#include "ToolRunner.h"

#include "zant/addin/internal/DescriptorCache.h"
#include "zant/os/OsLayer.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zant::test {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Two descriptors whose files are old enough for the cache to keep their readings, the cache's
// path, and a first list that writes it.
class ToolCache : public ::testing::Test {
protected:
    ToolCache()
    {
        a = tree.WriteDescriptor("config/a.addin", AddinDescriptor(L"ToolCacheA", L"A"));
        b = tree.WriteDescriptor("config/sub/b.addin", AddinDescriptor(L"ToolCacheB", L"B"));
        cache = tree.Path("descriptors.cache");
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));  // past the cache's margin
    }

    ToolResult WriteCache()
    {
        return RunZantAddin({"list", Argument(tree.Path("config")), "--cache", Argument(cache)});
    }

    ToolResult Cache(const std::string& action, bool json = false)
    {
        std::vector<std::string> arguments{"cache", action, Argument(cache)};
        if (json) {
            arguments.push_back("--json");
        }
        return RunZantAddin(arguments);
    }

    TempTree tree;
    std::wstring a;
    std::wstring b;
    std::wstring cache;
};

TEST_F(ToolCache, ListAndCheckSayWhatTheCacheDid)
{
    const ToolResult written = WriteCache();
    EXPECT_EQ(written.status, 0) << written.out << written.err;
    EXPECT_CONTAINS(written.out, "descriptor cache " + Argument(cache) +
                                     " (missing): 0 descriptors taken from it, 2 read from their files (2 kept, 0 too "
                                     "recent to keep); written\n");
    // The same process's registry now holds both ids: check lists them as duplicates, and still
    // takes both from the cache and leaves it as it was.
    const ToolResult checked = RunZantAddin({"check", "--json", Argument(tree.Path("config")), "--cache", Argument(cache)});
    EXPECT_TRUE(IsJson(checked.out)) << checked.out;
    EXPECT_CONTAINS(checked.out, "\"cache\":{\"path\":\"" + InJson(cache) +
                                     "\",\"found\":\"used\",\"replayed\":2,\"read\":0,\"kept\":0,\"untrusted\":0,"
                                     "\"written\":false,\"writeFailed\":false}");
}

TEST_F(ToolCache, DamagedCacheIsOneWarningOfTheReport)
{
    ASSERT_EQ(WriteCache().status, 0);
    std::string bytes = ReadBytes(Native(cache));
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    WriteBytes(Native(cache), bytes);
    const ToolResult listed = RunZantAddin({"list", "--json", Argument(tree.Path("config")), "--cache", Argument(cache)});
    EXPECT_EQ(listed.status, 1);
    EXPECT_CONTAINS(listed.out, "{\"file\":\"AddinManager\",\"line\":783,\"function\":\"zant::AddinManager::"
                                "EnableDescriptorCache\",\"message\":\"描述文件缓存" +
                                    InJson(cache) + "已损坏，已忽略\"");
    EXPECT_CONTAINS(listed.out, "\"found\":\"damaged\",\"replayed\":0,\"read\":2,\"kept\":2");
}

TEST_F(ToolCache, ShowTellsUnchangedChangedAndGoneFiles)
{
    ASSERT_EQ(WriteCache().status, 0);
    const ToolResult shown = Cache("show");
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_CONTAINS(shown.out, "(this build)\n");
    EXPECT_CONTAINS(shown.out, "walk of " + Argument(tree.Path("config")) + ": 2 descriptors\n");
    EXPECT_EQ(LinesAfter(shown.out, "ToolCacheA  ").size(), 1u) << shown.out;

    WriteBytes(Native(a), ReadBytes(Native(a)));  // the same bytes, another status
    fs::remove(Native(b));
    const ToolResult json = Cache("show", true);
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_CONTAINS(json.out, "\"descriptor\":\"" + InJson(a) + "\",\"id\":\"ToolCacheA\"");
    EXPECT_CONTAINS(json.out, "\"now\":\"changed\"");
    EXPECT_CONTAINS(json.out, "\"now\":\"gone\"");
    EXPECT_CONTAINS(json.out, "\"thisBuild\":true");
}

// A cache whose entry says what the file does not, while the file's status is the one kept, is
// stale: the one fault verify exists to find. A file changed since is none.
TEST_F(ToolCache, VerifyTellsAStaleCacheFromChangedFiles)
{
    ASSERT_EQ(WriteCache().status, 0);
    const ToolResult clean = Cache("verify");
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_CONTAINS(clean.out, ": 2 agree with their files, 0 changed or gone (the files changed, read again by a start), "
                               "0 stale; 0 descriptors under its directories not held\n");

    detail::CacheContents contents;
    ASSERT_EQ(detail::DecodeDescriptorCache(ReadBytes(Native(cache)), contents), detail::CacheDecode::Decoded);
    for (detail::CachedDescriptor& descriptor : contents.walks.at(0).descriptors) {
        if (descriptor.record.id == L"ToolCacheA") {
            descriptor.record.name = L"not what the file says";
        }
    }
    WriteBytes(Native(cache), detail::EncodeDescriptorCache(contents));
    const ToolResult stale = Cache("verify");
    EXPECT_EQ(stale.status, 1);
    EXPECT_CONTAINS(stale.out, "stale: " + Argument(a) +
                                   " (ToolCacheA): its file's status is the one kept, but Name differ: the cache was "
                                   "stale\n");
    EXPECT_CONTAINS(stale.out, "1 agree with their files, 0 changed or gone (the files changed, read again by a start), "
                               "1 stale;");
    const ToolResult json = Cache("verify", true);
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_CONTAINS(json.out, "\"id\":\"ToolCacheA\",\"now\":\"unchanged\",\"stale\":true,\"differences\":[\"Name\"]");

    // Once the file has changed, its entry is one a start no longer takes: no fault.
    WriteBytes(Native(a), ReadBytes(Native(a)));
    tree.WriteDescriptor("config/c.addin", AddinDescriptor(L"ToolCacheC", L"C"));
    const ToolResult changed = Cache("verify");
    EXPECT_EQ(changed.status, 0) << changed.out;
    EXPECT_CONTAINS(changed.out, "changed: " + Argument(a) + ": the file changed since it was kept; a start reads it again\n");
    EXPECT_CONTAINS(changed.out, "1 agree with their files, 1 changed or gone (the files changed, read again by a start), "
                                 "0 stale; 1 descriptor under its directories not held\n");
}

TEST_F(ToolCache, DropRemovesOnlyADescriptorCache)
{
    const std::wstring other = tree.WriteBytes("other.txt", "a file of someone's\n");
    const ToolResult refused = RunZantAddin({"cache", "drop", Argument(other)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_CONTAINS(refused.out, "not dropped: " + Argument(other) + ": it is not a descriptor cache; left alone\n");
    EXPECT_EQ(ReadBytes(Native(other)), "a file of someone's\n");
    EXPECT_EQ(Cache("drop").status, 1) << "nothing there yet";

    ASSERT_EQ(WriteCache().status, 0);
    const ToolResult dropped = Cache("drop", true);
    EXPECT_EQ(dropped.status, 0) << dropped.out;
    EXPECT_TRUE(IsJson(dropped.out));
    EXPECT_CONTAINS(dropped.out, "\"removed\":true");
    EXPECT_FALSE(fs::exists(Native(cache)));
}

// A mistyped path that names a file larger than memory is a problem of the report, not a crash.
TEST_F(ToolCache, FileLargerThanMemoryIsNotACache)
{
#ifdef _WIN32
    GTEST_SKIP() << "the Windows C library resizes a file to 2 GiB at most, less than memory";
#endif
    const std::wstring large = tree.WriteBytes("large.img", "an image\n");
    fs::resize_file(Native(large), std::uintmax_t{1} << 40);
    for (const char* action : {"show", "verify", "drop"}) {
        const ToolResult result = RunZantAddin({"cache", action, Argument(large)});
        EXPECT_EQ(result.status, 1) << action << ": " << result.out;
    }
    EXPECT_EQ(fs::file_size(Native(large)), std::uintmax_t{1} << 40);
}

// run hands the cache to its child, which enables it as the host would: the first run writes it,
// the second takes both descriptors from it and writes nothing.
TEST_F(ToolCache, RunUsesTheCacheAsTheHostWould)
{
    tree.WriteDescriptor("run/a.addin", AddinDescriptor(L"ToolCacheRunA", L"A", true));
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    const std::vector<std::string> run{"run", Argument(tree.Path("run")), "--cache", Argument(cache)};
    const ToolResult first = RunZantAddin(run);
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_TRUE(fs::exists(Native(cache)));
    const fs::file_time_type written = fs::last_write_time(Native(cache));
    const ToolResult second = RunZantAddin(run);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(fs::last_write_time(Native(cache)), written);
    EXPECT_EQ(first.out.find("warning"), std::string::npos) << first.out;
    EXPECT_EQ(second.out.find("warning"), std::string::npos) << second.out;
    const ToolResult shown = Cache("show");
    EXPECT_CONTAINS(shown.out, "walk of " + Argument(tree.Path("run")) + ": 1 descriptor\n");
}

TEST(ToolCacheUsage, CacheTakesAnActionAndOneFile)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"cache"}, {"cache", "show"}, {"cache", "list", "file"}, {"cache", "show", "a", "b"}}) {
        const ToolResult result = RunZantAddin(arguments);
        EXPECT_EQ(result.status, 2) << arguments.size();
        EXPECT_CONTAINS(result.err, "cache takes show, verify or drop, and one file");
    }
    const ToolResult unknown = RunZantAddin({"graph", "--cache", "x"});
    EXPECT_EQ(unknown.status, 2);
}

}  // namespace
}  // namespace zant::test
