// Add-in code calling back into the manager for the add-in being loaded or unloaded.
#include "zant/test/LoadingFixture.h"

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

TEST_F(ReentryTest, UnloadingHandlerThatRewritesTheCallersIdStillCannotUnloadTheAddinAgain)
{
    // The manager is handed the caller's text by reference; what marks the unload under way must
    // not change when that text does.
    Register({AddinDescriptor(L"A", L"A")});
    ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
    std::wstring asked = L"A";
    CallbackHandler handler([&](IAddinEventArgs&) {
        asked = L"Z";
        Record(L"handler " + std::to_wstring(manager.UnLoadAddin(L"A", nullptr)));
    });
    manager.GetAddinEvent()->AddHandler(&handler);

    EXPECT_EQ(manager.UnLoadAddin(asked, nullptr), Succeeded);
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

// The handler runs after the add-in's entry has returned: the add-in is still loaded and may be
// unloaded, so UninitializeAddins calls its entry again, in its place among the others.
TEST_F(ReentryTest, UnloadingHandlerThatUninitialisesEverythingCallsTheAddinBeingUnloadedToo)
{
    Register({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"B", L"B")});
    ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
    ASSERT_EQ(manager.LoadAddin(L"B"), Succeeded);
    // The unload stays under way through all of it: asked again afterwards, it is refused.
    CallbackHandler handler([this](IAddinEventArgs&) {
        manager.UninitializeAddins();
        Record(L"unload " + std::to_wstring(manager.UnLoadAddin(L"A", nullptr)));
    });
    manager.GetAddinEvent()->AddHandler(&handler);

    EXPECT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"init:B", L"uninit:A", L"uninit:A", L"uninit:B", L"unload 4"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{614, kUnLoadAddin, L"插件A正在卸载，不能在卸载过程中再次卸载"}}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"A"));
}

// While an add-in's UnInitializeAddin runs, UninitializeAddins from that entry passes over the
// add-in with a warning (its entry is running) and handles the others.
TEST_F(ReentryTest, EntryThatUninitialisesEverythingSkipsItselfWithAWarning)
{
    Register({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"UninitAll", L"UninitAll")});
    ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
    ASSERT_EQ(manager.LoadAddin(L"UninitAll"), Succeeded);
    ClearRecords();

    EXPECT_EQ(manager.UnLoadAddin(L"UninitAll", nullptr), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"uninit:UninitAll", L"uninit:A"}));
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{575, "zant::AddinManager::UninitializeAddinImp",
                                                         L"插件UninitAll正在卸载，不能在卸载过程中再次卸载"}}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"UninitAll"));
}

// The guard against a load re-entering itself ends when the add-in enters the table: from then
// on the table answers, so an AddinLoaded handler may unload the add-in and load it again, and
// the reload goes through every step (entry, table, event) without a warning.
TEST_F(ReentryTest, LoadedHandlerThatUnloadsAndReloadsTheAddinLoadsItAgain)
{
    Register({AddinDescriptor(L"A", L"A")});
    bool acting = false;
    CallbackHandler handler([&](IAddinEventArgs& args) {
        const std::wstring id = *any_cast<std::wstring>(&args.GetData());
        if (args.GetEventType() != AddinLoaded || acting) {
            Record(L"handler " + std::to_wstring(args.GetEventType()) + L" " + id);
            return;
        }
        acting = true;
        const AddinResult unloaded = manager.UnLoadAddin(id, nullptr);
        const AddinResult reloaded = manager.LoadAddin(id);
        Record(L"unload " + std::to_wstring(unloaded) + L" reload " + std::to_wstring(reloaded));
        acting = false;
    });
    manager.GetAddinEvent()->AddHandler(&handler);

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_EQ(Records(),
              (Lines{L"init:A", L"uninit:A", L"handler 1 A", L"init:A", L"handler 0 A", L"unload 0 reload 0"}));
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_TRUE(manager.IsAddinLoaded(L"A"));
    manager.GetAddinEvent()->RemoveHandler(&handler);
}

// A batch run from an add-in's InitializeAddin passes over the add-in whose load is under way (it
// is finishing further up the stack) and loads the rest of its set; nothing is warned about, and
// the outer load completes.
TEST_F(ReentryTest, BatchFromAnEntryPassesOverTheAddinsBeingLoaded)
{
    // Above (first in the start-up pass) loads its dependency Batcher first, whose entry runs a
    // batch over the "inner" directory: there Above and Batcher (both being loaded) are
    // candidates as well as C.
    tree.WriteDescriptor("outer/Batcher.addin", AddinDescriptor(L"Batcher", L"Batcher", true));
    tree.WriteDescriptor("outer/Above.addin", AddinDescriptor(L"Above", L"A", true, false, {L"Batcher"}));
    tree.WriteDescriptor("inner/C.addin", AddinDescriptor(L"C", L"C", true));
    ASSERT_TRUE(manager.AddExternalAddinConfigDirectories({tree.Path("inner")}));

    EXPECT_EQ(manager.LoadAddins(WStringSet{tree.Path("outer")}), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:Batcher", L"init:C", L"batch 0:Batcher", L"init:A"}));
    EXPECT_TRUE(warnings.All().empty());
    for (const wchar_t* id : {L"Batcher", L"C", L"Above"}) {
        EXPECT_TRUE(manager.IsAddinLoaded(id)) << StringUtil::ToString(id);
    }
}

}  // namespace
}  // namespace zant::test
