// Add-ins that other people wrote badly: files that are no module, modules the loader rejects,
// entry points and handlers that throw, and add-in code that calls back into the manager. The
// manager's own logic throws nothing; what an add-in throws reaches the caller with the search
// path restored, the tables truthful and the next call working.
#include "LoadingFixture.h"

#include "zant/test/CallbackHandler.h"

#include "zant/os/Environment.h"
#include "zant/os/OsLayer.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace zant::test {
namespace {

constexpr char kLoadAddin[] = "zant::AddinManager::LoadAddin";
using Lines = std::vector<std::wstring>;

std::wstring EventId(IAddinEventArgs& args)
{
    return *any_cast<std::wstring>(&args.GetData());
}

class BrokenAddinTest : public LoadingTest {
protected:
    BrokenAddinTest() : m_originalPath(os::ReadEnvironmentVariable(PathVariable()))
    {
        os::WriteEnvironmentVariable(PathVariable(), previousPath);
    }
    ~BrokenAddinTest() override { os::WriteEnvironmentVariable(PathVariable(), m_originalPath); }

    // The manager is whole again: the search path is back, and a fresh add-in loads, is
    // announced and unloads.
    void ExpectAFreshAddinLoadsAndUnloads(const std::wstring& id)
    {
        EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
        Register({AddinDescriptor(id, L"H")});
        RecordingHandler handler;
        manager.GetAddinEvent()->AddHandler(&handler);
        ClearRecords();
        EXPECT_EQ(manager.LoadAddin(id), Succeeded);
        EXPECT_EQ(manager.UnLoadAddin(id, nullptr), Succeeded);
        EXPECT_EQ(Records(), (Lines{L"init:H", L"event 0 " + id, L"uninit:H", L"event 1 " + id}));
        manager.GetAddinEvent()->RemoveHandler(&handler);
        EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
    }

    const std::wstring previousPath = Separator() + L"zant" + Separator() + L"previous";

private:
    std::wstring m_originalPath;
};

// Files the loader cannot take: each is Failed with the module warning, nothing of it counts as
// loaded, and the next load works.
TEST_F(BrokenAddinTest, FilesThatAreNoLoadableModuleFailAndLeaveTheManagerWhole)
{
    std::string real;
    {
        std::ifstream in(Native(ModulePath(L"A")), std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(real.size(), 8192u);
    struct Case {
        const char* id;
        std::string bytes;
    };
    const Case cases[] = {
        {"Empty", ""},
        {"Text", "not a module at all\n"},
        {"Truncated", real.substr(0, 4096)},  // cut inside its load segments, as by a failed copy
        {"Headless", std::string(64, '\0') + real.substr(64)},
    };
    std::vector<Descriptor> descriptors;
    for (const Case& c : cases) {
        Descriptor descriptor = AddinDescriptor(StringUtil::ToWString(c.id), L"A");
        descriptor.relativePath = tree.WriteBytes(std::string("modules/") + c.id + ".module", c.bytes);
        descriptors.push_back(descriptor);
    }
#ifndef _WIN32
    descriptors.push_back(AddinDescriptor(L"Unresolved", L"Unresolved"));  // an undefined symbol
#endif
    Register(descriptors);

    for (const Descriptor& descriptor : descriptors) {
        const std::wstring& id = *descriptor.id;
        SCOPED_TRACE(StringUtil::ToString(id));
        std::wstring path;
        ASSERT_TRUE(manager.GetAddinModulePath(id, path));
        warnings.Clear();
        EXPECT_EQ(manager.LoadAddin(id), Failed);
        EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{231, kLoadAddin, L"加载模块" + path + L"失败"}}));
        EXPECT_FALSE(manager.IsAddinLoaded(id));
        EXPECT_EQ(manager.UnLoadAddin(id, nullptr), NotLoaded);
    }
    EXPECT_TRUE(Records().empty()) << "no entry of a broken module ran";
    ExpectAFreshAddinLoadsAndUnloads(L"After");
}

// InitializeAddin throws: the add-in did not initialise, so it is not loaded (no table entry, no
// event); its module stays in the process, as for a missing entry point. The retry goes through
// every step again and, the entry no longer throwing, loads it.
TEST_F(BrokenAddinTest, InitializeAddinThatThrowsLeavesTheAddinUnloadedAndRetryable)
{
    Register({AddinDescriptor(L"Dependency", L"A"),
              AddinDescriptor(L"ThrowInit", L"ThrowInit", false, false, {L"Dependency"})});
    RecordingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);

    EXPECT_THROW(manager.LoadAddin(L"ThrowInit"), std::runtime_error);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"event 0 Dependency", L"init:ThrowInit"}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"ThrowInit"));
    EXPECT_TRUE(manager.IsAddinLoaded(L"Dependency")) << "dependencies stay loaded";
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
    EXPECT_TRUE(warnings.All().empty());

    // Neither "under load" nor "under resolution" was left behind: no re-entry warning, no
    // cycle warning, and the load completes.
    ClearRecords();
    EXPECT_EQ(manager.LoadAddin(L"ThrowInit"), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:ThrowInit", L"event 0 ThrowInit"}));
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(manager.UnLoadAddin(L"ThrowInit", nullptr), Succeeded);
    manager.GetAddinEvent()->RemoveHandler(&handler);
    ExpectAFreshAddinLoadsAndUnloads(L"After");
}

// A batch does not catch either: the throw ends the batch where it happened, with the batch's own
// search-path guards undone.
TEST_F(BrokenAddinTest, InitializeAddinThatThrowsInABatchEndsTheBatchWithThePathRestored)
{
    tree.WriteDescriptor("batch/a.addin", AddinDescriptor(L"ThrowInit", L"ThrowInit", true));
    EXPECT_THROW(manager.LoadAddins(tree.Path("batch")), std::runtime_error);
    EXPECT_FALSE(manager.IsAddinLoaded(L"ThrowInit"));
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
    EXPECT_EQ(manager.LoadAddins(tree.Path("batch")), Succeeded);
    EXPECT_TRUE(manager.IsAddinLoaded(L"ThrowInit"));
}

// UnInitializeAddin throws: nothing after it happened (no event, no freeing), so the add-in is
// still loaded and in the table; the next unload calls the entry again and completes.
TEST_F(BrokenAddinTest, UnInitializeAddinThatThrowsLeavesTheAddinLoadedAndUnloadable)
{
    Register({AddinDescriptor(L"ThrowUninit", L"ThrowUninit")});
    ASSERT_EQ(manager.LoadAddin(L"ThrowUninit"), Succeeded);
    RecordingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);
    ClearRecords();

    EXPECT_THROW(manager.UnLoadAddin(L"ThrowUninit", nullptr), std::runtime_error);
    EXPECT_EQ(Records(), Lines{L"uninit:ThrowUninit"});
    EXPECT_TRUE(manager.IsAddinLoaded(L"ThrowUninit"));

    ClearRecords();
    EXPECT_EQ(manager.UnLoadAddin(L"ThrowUninit", nullptr), Succeeded) << "not left as under way";
    EXPECT_EQ(Records(), (Lines{L"uninit:ThrowUninit", L"event 1 ThrowUninit"}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"ThrowUninit"));
    EXPECT_TRUE(warnings.All().empty());
    manager.GetAddinEvent()->RemoveHandler(&handler);
    ExpectAFreshAddinLoadsAndUnloads(L"After");
}

TEST_F(BrokenAddinTest, UnInitializeAddinThatThrowsInUninitializeAddinsIsCalledAgainNextTime)
{
    Register({AddinDescriptor(L"ThrowUninit", L"ThrowUninit"),
              AddinDescriptor(L"Later", L"B", false, false, {L"ThrowUninit"})});
    ASSERT_EQ(manager.LoadAddin(L"Later"), Succeeded);
    ClearRecords();

    EXPECT_THROW(manager.UninitializeAddins(), std::runtime_error);
    EXPECT_EQ(Records(), Lines{L"uninit:ThrowUninit"});
    ClearRecords();
    manager.UninitializeAddins();
    EXPECT_EQ(Records(), (Lines{L"uninit:ThrowUninit", L"uninit:B"})) << "nothing was left marked";
    EXPECT_TRUE(manager.IsAddinLoaded(L"ThrowUninit"));
    EXPECT_TRUE(manager.IsAddinLoaded(L"Later"));
    EXPECT_TRUE(warnings.All().empty());
}

// A handler that throws ends that raising of the event; the add-in's state is what the steps
// before the event made it (loaded after AddinLoaded; still loaded, but uninitialised, after
// AddinUnloading), the event's list is intact, and the next raising calls every handler.
TEST_F(BrokenAddinTest, HandlerThatThrowsLeavesTheEventAndTheTablesConsistent)
{
    Register({AddinDescriptor(L"A", L"A")});
    bool armed = true;
    RecordingHandler before;
    CallbackHandler thrower([&armed](IAddinEventArgs& args) {
        Record(L"thrower " + EventId(args));
        if (armed) {
            throw std::runtime_error("handler");
        }
    });
    RecordingHandler after;
    IAddinEvent* event = manager.GetAddinEvent();
    event->AddHandler(&before);
    event->AddHandler(&thrower);
    event->AddHandler(&after);

    EXPECT_THROW(manager.LoadAddin(L"A"), std::runtime_error);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"event 0 A", L"thrower A"}));
    EXPECT_TRUE(manager.IsAddinLoaded(L"A"));
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);

    ClearRecords();
    EXPECT_THROW(manager.UnLoadAddin(L"A", nullptr), std::runtime_error);
    EXPECT_EQ(Records(), (Lines{L"uninit:A", L"event 1 A", L"thrower A"}));
    EXPECT_TRUE(manager.IsAddinLoaded(L"A")) << "the module was not freed";

    // The list still holds the three in order, and dead entries are still swept: the outer
    // raising's depth came back down.
    armed = false;
    EXPECT_TRUE(event->RemoveHandler(&before));
    ClearRecords();
    EXPECT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"uninit:A", L"thrower A", L"event 1 A"}));
    EXPECT_EQ(static_cast<AddinEvent*>(event)->GetEntryCount(), 2u);
    EXPECT_TRUE(warnings.All().empty());
    event->RemoveHandler(&thrower);
    event->RemoveHandler(&after);
}

// Handlers that call back into the manager in ways the re-entry tests leave out.
TEST_F(BrokenAddinTest, LoadedHandlerThatUnloadsTheAddinLeavesItUnloaded)
{
    Register({AddinDescriptor(L"A", L"A")});
    CallbackHandler unloader([this](IAddinEventArgs& args) {
        if (args.GetEventType() == AddinLoaded) {
            Record(L"unload " + std::to_wstring(manager.UnLoadAddin(EventId(args), nullptr)));
        }
    });
    manager.GetAddinEvent()->AddHandler(&unloader);

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"uninit:A", L"unload 0"}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"A"));
    manager.GetAddinEvent()->RemoveHandler(&unloader);
    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_TRUE(manager.IsAddinLoaded(L"A"));
    EXPECT_TRUE(warnings.All().empty());
}

// A batch run from inside a batch's event: the inner batch reads and loads its own set, the outer
// one goes on with its candidates, and each add-in is loaded once.
TEST_F(BrokenAddinTest, HandlerThatRunsABatchInsideABatchLoadsEachAddinOnce)
{
    tree.WriteDescriptor("outer/a.addin", AddinDescriptor(L"A", L"A", true));
    tree.WriteDescriptor("outer/b.addin", AddinDescriptor(L"B", L"B", true));
    tree.WriteDescriptor("inner/c.addin", AddinDescriptor(L"C", L"C", true));
    tree.WriteDescriptor("inner/d.addin", AddinDescriptor(L"D", L"D", false, false));
    tree.WriteDescriptor("inner/e.addin", AddinDescriptor(L"E", L"E", true, false, {L"D", L"B"}));
    bool ran = false;
    CallbackHandler nested([&](IAddinEventArgs& args) {
        if (!ran && EventId(args) == L"A") {
            ran = true;
            Record(L"inner " + std::to_wstring(manager.LoadAddins(tree.Path("inner"))));
        }
    });
    manager.GetAddinEvent()->AddHandler(&nested);

    EXPECT_EQ(manager.LoadAddins(tree.Path("outer")), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"init:B", L"init:C", L"init:D", L"init:E", L"inner 0"}));
    for (const wchar_t* id : {L"A", L"B", L"C", L"D", L"E"}) {
        EXPECT_TRUE(manager.IsAddinLoaded(id)) << StringUtil::ToString(id);
    }
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
    manager.GetAddinEvent()->RemoveHandler(&nested);
}

}  // namespace
}  // namespace zant::test
