// Add-in code calling back into the manager for the add-in being loaded or unloaded.
#include "LoadingFixture.h"

#include "zant/test/CallbackHandler.h"

#include <functional>

namespace zant::test {
namespace {

constexpr char kLoadAddin[] = "zant::AddinManager::LoadAddin";
constexpr char kUnLoadAddin[] = "zant::AddinManager::UnLoadAddin";

using Lines = std::vector<std::wstring>;

using ReentryTest = LoadingTest;

TEST_F(ReentryTest, EntryThatLoadsItsOwnAddinGetsFailedOnceAndTheLoadCompletes)
{
    Register({AddinDescriptor(L"ReenterLoad", L"ReenterLoad")});

    EXPECT_EQ(manager.LoadAddin(L"ReenterLoad"), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:ReenterLoad", L"reload 5:ReenterLoad"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{196, kLoadAddin, L"插件ReenterLoad正在加载，不能在加载过程中再次加载"}}));
    EXPECT_TRUE(manager.IsAddinLoaded(L"ReenterLoad"));
}

TEST_F(ReentryTest, DependencyEntryThatLoadsTheDependantCannotStartItTwice)
{
    // Dependant's walk loads LoadsDependant, whose entry asks for Dependant meanwhile.
    Register({AddinDescriptor(L"Dependant", L"A", false, false, {L"LoadsDependant"}),
              AddinDescriptor(L"LoadsDependant", L"LoadsDependant")});

    EXPECT_EQ(manager.LoadAddin(L"Dependant"), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:LoadsDependant", L"load-other 5:LoadsDependant", L"init:A"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{196, kLoadAddin, L"插件Dependant正在加载，不能在加载过程中再次加载"}}));
}

TEST_F(ReentryTest, LoadedHandlerThatLoadsTheSameAddinFindsItLoaded)
{
    Register({AddinDescriptor(L"A", L"A")});
    CallbackHandler handler([this](IAddinEventArgs& args) {
        Record(L"handler " + std::to_wstring(manager.LoadAddin(*any_cast<std::wstring>(&args.GetData()))));
    });
    manager.GetAddinEvent()->AddHandler(&handler);

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"handler 0"}));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(ReentryTest, EntryThatUnloadsItsOwnAddinIsRefusedOnceAndTheUnloadCompletes)
{
    Register({AddinDescriptor(L"ReenterUnload", L"ReenterUnload")});
    ASSERT_EQ(manager.LoadAddin(L"ReenterUnload"), Succeeded);

    EXPECT_EQ(manager.UnLoadAddin(L"ReenterUnload", nullptr), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:ReenterUnload", L"uninit:ReenterUnload", L"reunload 4 untouched:ReenterUnload"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{614, kUnLoadAddin, L"插件ReenterUnload正在卸载，不能在卸载过程中再次卸载"}}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"ReenterUnload"));
}

TEST_F(ReentryTest, UnloadingHandlerThatUnloadsTheSameAddinIsRefusedOnce)
{
    Register({AddinDescriptor(L"A", L"A")});
    ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
    CallbackHandler handler([this](IAddinEventArgs& args) {
        Record(L"handler " + std::to_wstring(manager.UnLoadAddin(*any_cast<std::wstring>(&args.GetData()), nullptr)));
    });
    manager.GetAddinEvent()->AddHandler(&handler);

    EXPECT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"uninit:A", L"handler 4"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{614, kUnLoadAddin, L"插件A正在卸载，不能在卸载过程中再次卸载"}}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"A"));
}

TEST_F(ReentryTest, EntryCalledByUninitializeAddinsThatUnloadsItselfIsRefused)
{
    Register({AddinDescriptor(L"ReenterUnload", L"ReenterUnload")});
    ASSERT_EQ(manager.LoadAddin(L"ReenterUnload"), Succeeded);

    manager.UninitializeAddins();
    EXPECT_EQ(Records(), (Lines{L"init:ReenterUnload", L"uninit:ReenterUnload", L"reunload 4 untouched:ReenterUnload"}));
    EXPECT_TRUE(manager.IsAddinLoaded(L"ReenterUnload")) << "uninitialising frees nothing";
}

TEST_F(ReentryTest, UnloadingHandlerThatUninitialisesEverythingSkipsTheAddinBeingUnloaded)
{
    Register({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"B", L"B")});
    ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
    ASSERT_EQ(manager.LoadAddin(L"B"), Succeeded);
    CallbackHandler handler([this](IAddinEventArgs&) { manager.UninitializeAddins(); });
    manager.GetAddinEvent()->AddHandler(&handler);

    EXPECT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"init:B", L"uninit:A", L"uninit:B"}));
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{575, "zant::AddinManager::UninitializeAddinImp",
                                                         L"插件A正在卸载，不能在卸载过程中再次卸载"}}));
}

}  // namespace
}  // namespace zant::test
