// Unloading one add-in, and uninitialising every loaded add-in dependencies first.
#include "zant/test/LoadingFixture.h"

#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/IDocumentManager.h"

namespace zant::test {
namespace {

constexpr char kUnLoadAddin[] = "zant::AddinManager::UnLoadAddin";
constexpr char kImp[] = "zant::AddinManager::UninitializeAddinImp";

using Lines = std::vector<std::wstring>;

Descriptor DependsOn(const std::wstring& id, const std::wstring& module, std::vector<std::wstring> dependencies)
{
    return AddinDescriptor(id, module, false, false, std::move(dependencies));
}

class UnloadTest : public LoadingTest {
protected:
    // Registers and loads the descriptors in order, then forgets what loading recorded.
    void Load(const std::vector<Descriptor>& descriptors)
    {
        Register(descriptors);
        for (const Descriptor& descriptor : descriptors) {
            ASSERT_EQ(manager.LoadAddin(*descriptor.id), Succeeded);
        }
        ClearRecords();
        warnings.Clear();
    }
};

TEST_F(UnloadTest, AddinThatIsNotLoadedIsNotLoadedWithoutWarningOrReason)
{
    Register({AddinDescriptor(L"A", L"A")});
    for (const std::wstring id : {L"A", L"Nobody"}) {
        std::wstring reason = L"untouched";
        EXPECT_EQ(manager.UnLoadAddin(id, &reason), NotLoaded);
        EXPECT_EQ(reason, L"untouched");
    }
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(UnloadTest, UnloadUninitialisesAnnouncesFreesAndAllowsAFreshLoad)
{
    RecordingHandler handler;  // also checks that the add-in still counts as loaded in the handler
    manager.GetAddinEvent()->AddHandler(&handler);
    Load({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"B", L"B", false, false, {L"A"})});

    EXPECT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    EXPECT_FALSE(manager.IsAddinLoaded(L"A"));
    EXPECT_FALSE(manager.IsAddinInitialized(L"A"));
    EXPECT_TRUE(manager.IsAddinLoaded(L"B")) << "only that one add-in is unloaded";
    EXPECT_EQ(Records(), (Lines{L"uninit:A", L"event 1 A"}));

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_TRUE(manager.IsAddinLoaded(L"A"));
    EXPECT_EQ(Records(), (Lines{L"uninit:A", L"event 1 A", L"init:A", L"event 0 A"}));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(UnloadTest, UnloadRaisesTheEventForHandlerEntriesThatAreAllDead)
{
    // With no entry the event is not raised at all; entries whose handlers are gone still make
    // it raised, and raising it is what sweeps them away.
    Load({AddinDescriptor(L"A", L"A")});
    auto* event = static_cast<AddinEvent*>(manager.GetAddinEvent());
    RecordingHandler removed;
    ASSERT_TRUE(event->AddHandler(&removed));
    ASSERT_TRUE(event->RemoveHandler(&removed));
    {
        RecordingHandler destroyed;
        ASSERT_TRUE(event->AddHandler(&destroyed));
    }
    ASSERT_EQ(event->GetEntryCount(), 2u);

    EXPECT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    EXPECT_EQ(event->GetEntryCount(), 0u);
    EXPECT_EQ(Records(), (Lines{L"uninit:A"}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"A"));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(UnloadTest, IntrinsicAddinIsRefusedWithItsReason)
{
    Load({AddinDescriptor(L"Core", L"A", false, true)});
    std::wstring reason;
    EXPECT_EQ(manager.UnLoadAddin(L"Core", &reason), Refused);
    EXPECT_EQ(reason, L"内建插件Core不能卸载。");
    EXPECT_TRUE(manager.IsAddinLoaded(L"Core"));
    EXPECT_TRUE(Records().empty());
}

TEST_F(UnloadTest, SchemaOwnerIsRefusedWhileADocumentIsOpen)
{
    Load({AddinDescriptor(L"SchemaProbe", L"SchemaProbe")});  // defines a schema under its id
    IDocumentManager* documents = IDocumentManager::Get();
    IDocument* document = documents->OpenDocument(L"drawing");
    std::wstring reason;
    EXPECT_EQ(manager.UnLoadAddin(L"SchemaProbe", &reason), Refused);
    EXPECT_EQ(reason, L"有文档打开时，包含数据定义的插件SchemaProbe不能卸载。");
    documents->CloseDocument(document);

    EXPECT_EQ(manager.UnLoadAddin(L"SchemaProbe", &reason), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"uninit:SchemaProbe"}));
}

TEST_F(UnloadTest, ModuleWithoutUnInitializeAddinStaysLoadedAndUnannounced)
{
    RecordingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);
    Load({AddinDescriptor(L"NoUninit", L"NoUninit")});

    EXPECT_EQ(manager.UnLoadAddin(L"NoUninit", nullptr), Failed);
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{624, kUnLoadAddin, L"插件NoUninit中没有找到函数UnInitializeAddin"}}));
    EXPECT_TRUE(manager.IsAddinLoaded(L"NoUninit"));
    EXPECT_TRUE(Records().empty());
}

TEST_F(UnloadTest, HandlersInAnAddinSeeItsIdThroughTheirOwnModulesHolder)
{
    // The listener's handler lives in its own module and reads ids from holders made here.
    Load({AddinDescriptor(L"Listener", L"Listener"), AddinDescriptor(L"A", L"A")});
    ASSERT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    ASSERT_EQ(manager.LoadAddin(L"A"), Succeeded);
    ASSERT_EQ(manager.UnLoadAddin(L"Listener", nullptr), Succeeded);
    ASSERT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);

    EXPECT_EQ(Records(), (Lines{L"uninit:A", L"event 1 A:Listener", L"init:A", L"event 0 A:Listener",
                                L"uninit:Listener", L"uninit:A"}));
}

TEST_F(UnloadTest, ValueAHandlerLeavesInTheArgumentsIsDroppedBeforeItsModuleIsFreed)
{
    // The handler stores a value whose holder code is in its own module: dropping it after the
    // module is freed would run code that is no longer mapped.
    Load({AddinDescriptor(L"StampUnload", L"StampUnload")});
    ASSERT_EQ(manager.UnLoadAddin(L"StampUnload", nullptr), Succeeded);
    EXPECT_FALSE(manager.IsAddinLoaded(L"StampUnload"));
    EXPECT_EQ(Records(), (Lines{L"uninit:StampUnload", L"event 1 StampUnload:StampUnload"}));
    EXPECT_TRUE(warnings.Manager().empty());
}

TEST_F(UnloadTest, UninitializeAddinsCallsDependenciesFirstOnceEachAndFreesNothing)
{
    // Z sorts last but is needed by A: its entry runs first.
    Load({AddinDescriptor(L"Z", L"B"), DependsOn(L"A", L"A", {L"Z"}), DependsOn(L"M", L"C", {L"Z"})});
    RecordingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);

    manager.UninitializeAddins();
    EXPECT_EQ(Records(), (Lines{L"uninit:B", L"uninit:A", L"uninit:C"})) << "no event either";
    for (const std::wstring id : {L"Z", L"A", L"M"}) {
        EXPECT_TRUE(manager.IsAddinLoaded(id));
    }
    // A second call calls the entries again.
    manager.UninitializeAddins();
    EXPECT_EQ(Records().size(), 6u);
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(UnloadTest, UninitializeAddinsPassesOverIntrinsicAndUnloadedAddins)
{
    Load({AddinDescriptor(L"Core", L"A", false, true), AddinDescriptor(L"Used", L"B")});
    Register({AddinDescriptor(L"Idle", L"C")});
    manager.UninitializeAddins();
    EXPECT_EQ(Records(), (Lines{L"uninit:B"}));
}

TEST_F(UnloadTest, UninitializeAddinsWithoutDocumentManagerCallsNothing)
{
    Load({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"B", L"B"), AddinDescriptor(L"Core", L"C", false, true)});
    IDocumentManager* documents = IDocumentManager::Set(nullptr);
    manager.UninitializeAddins();
    IDocumentManager::Set(documents);

    EXPECT_TRUE(Records().empty());
    const Warning noManager{532, "zant::AddinManager::CanBeUnLoad", L"pDocumentManager为空"};
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{noManager, noManager}));
}

TEST_F(UnloadTest, UninitializeAddinsSkipsAnAddinWithAnUnregisteredDependency)
{
    // Loading warns about the missing dependency and loads A all the same.
    Register({DependsOn(L"A", L"A", {L"B", L"Missing"}), AddinDescriptor(L"B", L"B"), AddinDescriptor(L"C", L"C")});
    for (const std::wstring id : {L"A", L"C"}) {
        ASSERT_EQ(manager.LoadAddin(id), Succeeded);
    }
    ClearRecords();
    warnings.Clear();

    manager.UninitializeAddins();
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{587, kImp, L"ID为A的依赖项Missing不存在"}}));
    EXPECT_EQ(Records(), (Lines{L"uninit:B", L"uninit:C"})) << "B went first as A's dependency, and stays done";
}

// A warning handler may load and unload add-ins while the walk runs: each add-in is judged by
// the loaded-module table as it is when the walk reaches it, not as it was when the walk began.
TEST_F(UnloadTest, UninitializeAddinsSeesWhatAWarningHandlerLoadedAndUnloaded)
{
    Register({DependsOn(L"A", L"A", {L"Missing"}), AddinDescriptor(L"B", L"B"), AddinDescriptor(L"C", L"C")});
    for (const std::wstring id : {L"A", L"B"}) {
        ASSERT_EQ(manager.LoadAddin(id), Succeeded);
    }
    ClearRecords();
    warnings.Clear();
    DebugMessageMgr* service = DebugMessageMgr::GetDebugMessageMgr();
    DebugMessageMgr::WarnHandler capture;
    bool acted = false;
    capture = service->SetWarnHandler([&](const DebugWarning& warning) {
        capture(warning);
        if (!acted && warning.line == 587) {
            acted = true;
            Record(L"load " + std::to_wstring(manager.LoadAddin(L"C")));
            Record(L"unload " + std::to_wstring(manager.UnLoadAddin(L"B", nullptr)));
        }
    });
    manager.UninitializeAddins();
    service->SetWarnHandler(capture);

    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{587, kImp, L"ID为A的依赖项Missing不存在"}}));
    EXPECT_EQ(Records(), (Lines{L"init:C", L"load " + std::to_wstring(Succeeded), L"uninit:B",
                                L"unload " + std::to_wstring(Succeeded), L"uninit:C"}))
        << "B, unloaded, is passed over; C, loaded meanwhile, is uninitialised";
}

TEST_F(UnloadTest, UninitializeAddinsRetriesAnEntryThatIsMissingWithinTheSameCall)
{
    Load({AddinDescriptor(L"NoUninit", L"NoUninit"), DependsOn(L"A", L"A", {L"NoUninit"}),
          DependsOn(L"B", L"B", {L"NoUninit"})});
    manager.UninitializeAddins();
    const Warning missing{599, kImp, L"插件NoUninit中没有找到函数UnInitializeAddin"};
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{missing, missing, missing}));
    EXPECT_EQ(Records(), (Lines{L"uninit:A", L"uninit:B"}));
}

TEST_F(UnloadTest, UninitializeAddinsEndsOnADependencyCycleCallingEachEntryOnce)
{
    // Loading cuts the cycle with a warning; both load.
    Register({DependsOn(L"A", L"A", {L"B"}), DependsOn(L"B", L"B", {L"A"}), DependsOn(L"C", L"C", {L"A"})});
    ASSERT_EQ(manager.LoadAddin(L"C"), Succeeded);
    ClearRecords();
    warnings.Clear();

    manager.UninitializeAddins();
    EXPECT_EQ(Records(), (Lines{L"uninit:B", L"uninit:A", L"uninit:C"}));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(UnloadTest, UninitializeAddinsOnAnEmptyRegistryDoesNothing)
{
    manager.UninitializeAddins();
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(warnings.All().empty());
}

}  // namespace
}  // namespace zant::test
