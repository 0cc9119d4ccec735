// The descriptor cache within one process: its file's checksum against every single-bit change,
// and a host's warning handler that switches the cache off, on and reads again while a walk is
// under way.
#include "zant/addin/AddinManager.h"
#include "zant/addin/internal/DescriptorCache.h"
#include "zant/addin/internal/DescriptorWalk.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zant::test {
namespace {

namespace fs = std::filesystem;

// Keeps nothing: the walk's reading alone is what these tests look at.
class CountingVisitor final : public detail::DescriptorVisitor {
public:
    bool Register(detail::DescriptorRecord&, std::wstring&) override
    {
        ++registered;
        return true;
    }
    int registered = 0;
};

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every single bit of a cache file, flipped in turn, makes a file that is not used: the checksum
// (or the header's own checks) catches it, whatever the bit.
TEST(DescriptorCacheFile, EveryBitFlippedIsNoticed)
{
    TempTree tree;
    Descriptor descriptor = AddinDescriptor(L"Flip", L"A", true, false, {L"One", L"Two"});
    descriptor.name = L"名前 \U0001D11E";
    tree.WriteDescriptor("config/flip.addin", descriptor);
    tree.WriteDescriptorUtf16("config/other.addin", AddinDescriptor(L"Other", L"B"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));  // past the cache's margin
    const std::wstring cachePath = tree.Path("descriptors.cache");
    {
        detail::DescriptorCache cache(cachePath, os::GetExecutablePath());
        std::wstring reason;
        ASSERT_EQ(cache.Load(reason), detail::CacheLoad::Missing);
        CountingVisitor visitor;
        detail::WalkDescriptors(tree.Path("config"), ExecutableDirectory(), visitor, &cache);
        ASSERT_EQ(cache.Counts().kept, 2u);
        std::wstring error;
        ASSERT_EQ(cache.Write(error), os::FileReplace::Replaced) << StringUtil::ToString(error);
    }
    const std::string bytes = ReadBytes(Native(cachePath));
    detail::CacheContents contents;
    ASSERT_EQ(detail::DecodeDescriptorCache(bytes, contents), detail::CacheDecode::Decoded);
    ASSERT_EQ(contents.walks.size(), 1u);
    ASSERT_EQ(contents.walks[0].descriptors.size(), 2u);
    std::size_t noticed = 0;
    for (std::size_t bit = 0; bit < bytes.size() * 8; ++bit) {
        std::string flipped = bytes;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        detail::CacheContents decoded;
        noticed += detail::DecodeDescriptorCache(flipped, decoded) != detail::CacheDecode::Decoded ? 1 : 0;
    }
    EXPECT_EQ(noticed, bytes.size() * 8);
    // Every length it could be cut to, too.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        detail::CacheContents decoded;
        EXPECT_NE(detail::DecodeDescriptorCache(bytes.substr(0, size), decoded), detail::CacheDecode::Decoded) << size;
    }
}

// A warning handler that, while a walk with the cache is under way, switches the cache off, on
// again with another file, and reads another directory: the walk goes on with the session it
// began with, the nested walk reads every file, and the registry holds every descriptor as
// without a cache.
TEST(DescriptorCacheHost, HandlerThatSwitchesTheCacheDuringAWalkLeavesItWhole)
{
    TempTree tree;
    tree.WriteDescriptor("config/a.addin", AddinDescriptor(L"HandlerA", L"A"));
    tree.WriteBytes("config/broken.addin", "<Addin>");
    tree.WriteDescriptor("config/z.addin", AddinDescriptor(L"HandlerZ", L"B"));
    tree.WriteDescriptor("nested/n.addin", AddinDescriptor(L"HandlerN", L"C"));
    auto& manager = *static_cast<AddinManager*>(AddinManager::GetInstance());
    ASSERT_TRUE(AddinManager::EnableDescriptorCache(tree.Path("first.cache")));
    int calls = 0;
    WarningCapture warnings([&](const DebugWarning& warning) {
        if (warning.line == 390 && calls++ == 0) {
            AddinManager::DisableDescriptorCache();
            EXPECT_TRUE(AddinManager::EnableDescriptorCache(tree.Path("second.cache")));
            manager.ReadAddins(tree.Path("nested"));
        }
    });
    manager.ReadAddins(tree.Path("config"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(manager.GetAllAddinIds(), (std::vector<std::wstring>{L"HandlerA", L"HandlerN", L"HandlerZ"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{390, "zant::AddinManager::ReadAddins",
                                     L"从Addin配置文件" + tree.Path("config/broken.addin") + L"中读取Addin信息失败"}}));
    // The second session's own walk (the nested one) wrote its file; the first session, switched
    // off, wrote nothing after its walk.
    EXPECT_TRUE(fs::exists(Native(tree.Path("second.cache"))));
    EXPECT_FALSE(fs::exists(Native(tree.Path("first.cache"))));
    AddinManager::DisableDescriptorCache();
}

// Enabling needs a path; switched off, discovery writes nothing.
TEST(DescriptorCacheHost, EnablingAndDisabling)
{
    TempTree tree;
    tree.WriteDescriptor("config/a.addin", AddinDescriptor(L"SwitchA", L"A"));
    auto& manager = *static_cast<AddinManager*>(AddinManager::GetInstance());
    EXPECT_FALSE(AddinManager::IsDescriptorCacheEnabled());
    EXPECT_FALSE(AddinManager::EnableDescriptorCache(L""));
    EXPECT_FALSE(AddinManager::IsDescriptorCacheEnabled());
    ASSERT_TRUE(AddinManager::EnableDescriptorCache(tree.Path("descriptors.cache")));
    EXPECT_TRUE(AddinManager::IsDescriptorCacheEnabled());
    AddinManager::DisableDescriptorCache();
    EXPECT_FALSE(AddinManager::IsDescriptorCacheEnabled());
    const WarningCapture warnings;
    manager.ReadAddins(tree.Path("config"));
    EXPECT_EQ(manager.GetAllAddinIds(), (std::vector<std::wstring>{L"SwitchA"}));
    EXPECT_FALSE(fs::exists(Native(tree.Path("descriptors.cache"))));
    EXPECT_TRUE(warnings.Manager().empty());
}

}  // namespace
}  // namespace zant::test
