// Nothing leaks over many operations: the process holds as many open handles and mapped modules
// after a thousand load and unload cycles, and after a thousand failed loads, as before them.
#include "zant/test/LoadingFixture.h"

#include "zant/os/OsLayer.h"
#include "zant/test/OsProbe.h"

#include <filesystem>

namespace zant::test {
namespace {

constexpr int kCycles = 1000;

// Wine answers every handle count with 0: there only the modules are compared.
struct Resources {
    std::size_t handles;
    std::size_t modules;

    static Resources Now() { return {CountOpenHandles(), CountLoadedModules()}; }
    friend bool operator==(const Resources& a, const Resources& b)
    {
        return a.handles == b.handles && a.modules == b.modules;
    }
    friend void PrintTo(const Resources& r, std::ostream* out)
    {
        *out << r.handles << " handles, " << r.modules << " modules";
    }
};

class ResourceTest : public LoadingTest {
protected:
    void SetUp() override
    {
        if (Resources::Now().modules == 0) {
            GTEST_SKIP() << "the system does not count this process's modules";
        }
    }
};

TEST_F(ResourceTest, LoadAndUnloadCyclesLeaveNothingBehind)
{
    Register({AddinDescriptor(L"A", L"A")});
    // One cycle first: the loader and the run time set up what they keep for the process.
    ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
    ASSERT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    const Resources before = Resources::Now();

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
        if (cycle == 0) {
            EXPECT_EQ(Resources::Now().modules, before.modules + 1) << "the module is mapped while loaded";
        }
        ASSERT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    }
    EXPECT_EQ(Resources::Now(), before) << "every module is really unmapped and nothing stays open";
    EXPECT_EQ(Records().size(), 2u * (kCycles + 1));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(ResourceTest, FailedLoadsLeaveNothingBehind)
{
    Descriptor gone = AddinDescriptor(L"Gone", L"A");
    gone.relativePath = tree.CopyModule(L"A", "modules/Gone.module");
    Descriptor junk = AddinDescriptor(L"Junk", L"A");
    junk.relativePath = tree.WriteBytes("modules/Junk.module", "not a module");
    Register({gone, junk, AddinDescriptor(L"MissingLibrary", L"MissingLibrary")});
    std::filesystem::remove(Native(*gone.relativePath));

    struct Case {
        const wchar_t* id;
        AddinResult result;
    };
    for (const Case& c : {Case{L"Gone", NotFound}, Case{L"Junk", Failed}, Case{L"MissingLibrary", Failed}}) {
        SCOPED_TRACE(StringUtil::ToString(c.id));
        ASSERT_EQ(manager.LoadAddin(c.id), c.result);
        const Resources before = Resources::Now();
        for (int attempt = 0; attempt < kCycles; ++attempt) {
            ASSERT_EQ(manager.LoadAddin(c.id), c.result);
        }
        EXPECT_EQ(Resources::Now(), before);
        warnings.Clear();
    }
    EXPECT_TRUE(Records().empty());
}

// A module without InitializeAddin is deliberately left loaded at each attempt: it is mapped
// once, and holds exactly one reference per attempt, which the test gives back to prove it.
TEST_F(ResourceTest, ModuleWithoutInitializeAddinIsHeldOncePerAttempt)
{
    Register({AddinDescriptor(L"NoInit", L"NoInit")});
    const Resources before = Resources::Now();
    for (int attempt = 0; attempt < kCycles; ++attempt) {
        ASSERT_EQ(manager.LoadAddin(L"NoInit"), Failed);
    }
    EXPECT_EQ(Resources::Now().handles, before.handles);
    EXPECT_EQ(Resources::Now().modules, before.modules + 1);

    const os::ModuleHandle module = os::OpenModule(ModulePath(L"NoInit"), nullptr);
    ASSERT_NE(module, nullptr);
    for (int reference = 0; reference < kCycles; ++reference) {
        ASSERT_TRUE(os::CloseModule(module));
    }
    EXPECT_EQ(Resources::Now().modules, before.modules + 1) << "one reference per attempt is still held";
    ASSERT_TRUE(os::CloseModule(module));
    EXPECT_EQ(Resources::Now(), before) << "and no more than one";
}

}  // namespace
}  // namespace zant::test
