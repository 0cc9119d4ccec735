// Add-ins that other people wrote badly: files that are no module, modules the loader rejects,
// entry points and handlers that throw, and add-in code that calls back into the manager. Nothing
// an add-in throws leaves a manager call: it is warned about, the call gives the result of that
// failure, the search path is restored, the tables are truthful and the next call works.
#include "zant/test/LoadingFixture.h"

#include "zant/test/CallbackHandler.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/internal/Environment.h"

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

// What the manager says about an entry point that threw.
std::wstring EntryThrew(const std::wstring& id, const std::wstring& entry, const std::wstring& thrown)
{
    return L"插件" + id + L"的函数" + entry + L"抛出异常：" + thrown;
}

const std::wstring kNotStd = L"非std::exception类型的异常";

// InitializeAddin throws: the load is Failed with a warning naming the add-in, the entry and what
// was thrown; the add-in is not loaded and not announced, its module stays in the process (as for a
// missing entry point), dependencies stay loaded, and nothing is left marked: the retry goes
// through every step again and calls the entry again.
TEST_F(BrokenAddinTest, InitializeAddinThatThrowsFailsTheLoadAndLeavesItRetryable)
{
    struct Case {
        const wchar_t* module;
        std::wstring thrown;
        Lines retry;  // the records of the second load
    };
    const Case cases[] = {
        {L"ThrowInit", L"InitializeAddin of ThrowInit", {L"init:ThrowInit", L"event 0 ThrowInit"}},
        {L"ThrowOtherInit", kNotStd, {L"init:ThrowOtherInit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StringUtil::ToString(c.module));
        const std::wstring dependency = std::wstring(c.module) + L"Dependency";
        Register({AddinDescriptor(dependency, L"A"), AddinDescriptor(c.module, c.module, false, false, {dependency})});
        RecordingHandler handler;
        manager.GetAddinEvent()->AddHandler(&handler);
        ClearRecords();
        warnings.Clear();

        EXPECT_EQ(manager.LoadAddin(c.module), Failed);
        EXPECT_EQ(Records(), (Lines{L"init:A", L"event 0 " + dependency, std::wstring(L"init:") + c.module}));
        const Warning threw{227, kLoadAddin, EntryThrew(c.module, L"InitializeAddin", c.thrown)};
        EXPECT_EQ(warnings.Manager(), std::vector<Warning>{threw});
        EXPECT_FALSE(manager.IsAddinLoaded(c.module));
        EXPECT_TRUE(manager.IsAddinLoaded(dependency)) << "dependencies stay loaded";
        EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);

        // Neither "under load" nor "under resolution" was left behind: no re-entry warning, no
        // cycle warning. ThrowInit throws only on its module's first call, so its load now
        // succeeding also shows the module stayed in the process (freed, it would start afresh).
        ClearRecords();
        warnings.Clear();
        const bool recovers = c.thrown != kNotStd;
        EXPECT_EQ(manager.LoadAddin(c.module), recovers ? Succeeded : Failed);
        EXPECT_EQ(Records(), c.retry);
        EXPECT_EQ(warnings.Manager(), recovers ? std::vector<Warning>{} : std::vector<Warning>{threw});
        manager.GetAddinEvent()->RemoveHandler(&handler);
    }
    ExpectAFreshAddinLoadsAndUnloads(L"After");
}

// In a batch, a throwing entry is one more failed load: the intrinsic one is tried once and
// warned about (421); a start-up one gets its second attempt at once, which loads the add-in
// whose entry threw only the first time, and warns (434) for the one that always throws; the
// batch goes on with the next candidate and puts the search path back.
TEST_F(BrokenAddinTest, EntriesThatThrowInABatchAreFailedLoadsAndTheBatchGoesOn)
{
    Descriptor intrinsic = AddinDescriptor(L"IntrinsicThrower", L"ThrowOtherInit", false, true);
    Descriptor startUp = AddinDescriptor(L"StartUpThrower", L"ThrowOtherInit", true);
    Descriptor once = AddinDescriptor(L"ThrowInit", L"ThrowInit", true);
    Descriptor later = AddinDescriptor(L"Z", L"B", true);
    for (const Descriptor* descriptor : {&intrinsic, &startUp, &once, &later}) {
        tree.WriteDescriptor("batch/" + StringUtil::ToString(*descriptor->id) + ".addin", *descriptor);
    }
    EXPECT_EQ(manager.LoadAddins(tree.Path("batch")), Succeeded);

    EXPECT_EQ(Records(), (Lines{L"init:ThrowOtherInit", L"init:ThrowOtherInit", L"init:ThrowOtherInit",
                                L"init:ThrowInit", L"init:ThrowInit", L"init:B"}));
    std::wstring thrower;
    ASSERT_TRUE(manager.GetAddinModulePath(L"StartUpThrower", thrower));
    const Warning intrinsicThrew{227, kLoadAddin, EntryThrew(L"IntrinsicThrower", L"InitializeAddin", kNotStd)};
    const Warning startUpThrew{227, kLoadAddin, EntryThrew(L"StartUpThrower", L"InitializeAddin", kNotStd)};
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{
                  intrinsicThrew,
                  {475, "zant::AddinManager::LoadAddins", thrower + L"插件加载失败！"},
                  startUpThrew,
                  startUpThrew,
                  {488, "zant::AddinManager::LoadAddins", thrower + L"插件加载失败！"},
                  {227, kLoadAddin, EntryThrew(L"ThrowInit", L"InitializeAddin", L"InitializeAddin of ThrowInit")},
              }));
    EXPECT_FALSE(manager.IsAddinLoaded(L"IntrinsicThrower"));
    EXPECT_FALSE(manager.IsAddinLoaded(L"StartUpThrower"));
    EXPECT_TRUE(manager.IsAddinLoaded(L"ThrowInit"));
    EXPECT_TRUE(manager.IsAddinLoaded(L"Z"));
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
}

// A dependency whose entry throws is a dependency that failed to load: the walk goes on and
// the dependant is loaded after it all the same.
TEST_F(BrokenAddinTest, DependantOfAnAddinWhoseEntryThrowsIsStillLoaded)
{
    Register({AddinDescriptor(L"First", L"A"), AddinDescriptor(L"Thrower", L"ThrowOtherInit", false, false, {L"First"}),
              AddinDescriptor(L"Top", L"C", false, false, {L"Thrower", L"Zeta"}), AddinDescriptor(L"Zeta", L"D")});

    EXPECT_EQ(manager.LoadAddin(L"Top"), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"init:ThrowOtherInit", L"init:D", L"init:C"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{227, kLoadAddin, EntryThrew(L"Thrower", L"InitializeAddin", kNotStd)}}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"Thrower"));
    for (const wchar_t* id : {L"First", L"Zeta", L"Top"}) {
        EXPECT_TRUE(manager.IsAddinLoaded(id)) << StringUtil::ToString(id);
    }
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
}

// UnInitializeAddin throws: the unload is Failed with a warning; nothing after the entry happened
// (no announcement, no freeing), so the add-in is still loaded; the next unload calls the entry
// again and, once it returns, completes.
TEST_F(BrokenAddinTest, UnInitializeAddinThatThrowsFailsTheUnloadAndLeavesTheAddinLoaded)
{
    struct Case {
        const wchar_t* module;
        std::wstring thrown;
    };
    const Case cases[] = {{L"ThrowUninit", L"UnInitializeAddin of ThrowUninit"}, {L"ThrowOtherUninit", kNotStd}};
    for (const Case& c : cases) {
        SCOPED_TRACE(StringUtil::ToString(c.module));
        Register({AddinDescriptor(c.module, c.module)});
        ASSERT_EQ(manager.LoadAddin(c.module), Succeeded);
        RecordingHandler handler;
        manager.GetAddinEvent()->AddHandler(&handler);
        const std::wstring uninit = std::wstring(L"uninit:") + c.module;
        const Warning threw{626, "zant::AddinManager::UnLoadAddin", EntryThrew(c.module, L"UnInitializeAddin", c.thrown)};
        ClearRecords();
        warnings.Clear();

        EXPECT_EQ(manager.UnLoadAddin(c.module, nullptr), Failed);
        EXPECT_EQ(Records(), Lines{uninit});
        EXPECT_EQ(warnings.Manager(), std::vector<Warning>{threw});
        EXPECT_TRUE(manager.IsAddinLoaded(c.module));

        ClearRecords();
        warnings.Clear();
        const bool recovers = c.thrown != kNotStd;
        EXPECT_EQ(manager.UnLoadAddin(c.module, nullptr), recovers ? Succeeded : Failed) << "not left as under way";
        EXPECT_EQ(Records(), recovers ? (Lines{uninit, std::wstring(L"event 1 ") + c.module}) : Lines{uninit});
        EXPECT_EQ(warnings.Manager(), recovers ? std::vector<Warning>{} : std::vector<Warning>{threw});
        EXPECT_EQ(manager.IsAddinLoaded(c.module), !recovers);
        manager.GetAddinEvent()->RemoveHandler(&handler);
    }
    ExpectAFreshAddinLoadsAndUnloads(L"After");
}

// In UninitializeAddins an entry that throws is warned about and counts as called (each entry at
// most once per call): its dependant is still uninitialised after it, and the other add-ins too.
TEST_F(BrokenAddinTest, UnInitializeAddinThatThrowsInUninitializeAddinsDoesNotStopTheOthers)
{
    Register({AddinDescriptor(L"ThrowUninit", L"ThrowUninit"),
              AddinDescriptor(L"Later", L"B", false, false, {L"ThrowUninit", L"ThrowOtherUninit"}),
              AddinDescriptor(L"ThrowOtherUninit", L"ThrowOtherUninit"), AddinDescriptor(L"Alone", L"C")});
    for (const wchar_t* id : {L"Later", L"Alone"}) {
        ASSERT_EQ(manager.LoadAddin(id), Succeeded);
    }
    ClearRecords();
    const char* imp = "zant::AddinManager::UninitializeAddinImp";

    manager.UninitializeAddins();
    EXPECT_EQ(Records(), (Lines{L"uninit:C", L"uninit:ThrowOtherUninit", L"uninit:ThrowUninit", L"uninit:B"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{
                  {601, imp, EntryThrew(L"ThrowOtherUninit", L"UnInitializeAddin", kNotStd)},
                  {601, imp, EntryThrew(L"ThrowUninit", L"UnInitializeAddin", L"UnInitializeAddin of ThrowUninit")},
              }));
    for (const wchar_t* id : {L"ThrowUninit", L"ThrowOtherUninit", L"Later", L"Alone"}) {
        EXPECT_TRUE(manager.IsAddinLoaded(id)) << StringUtil::ToString(id);
    }
    // Nothing was left marked: the next call calls every entry again.
    ClearRecords();
    warnings.Clear();
    manager.UninitializeAddins();
    EXPECT_EQ(Records(), (Lines{L"uninit:C", L"uninit:ThrowOtherUninit", L"uninit:ThrowUninit", L"uninit:B"}));
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{601, imp, EntryThrew(L"ThrowOtherUninit", L"UnInitializeAddin", kNotStd)}}));
}

// A handler that throws is warned about (which add-in's announcement, which handler, what it
// threw) and the remaining handlers of that raising are still called; the operation's result and
// the tables are what they would have been without the throw. A handler added by the thrower
// during the raising is called in it, and dead entries are still swept by the outermost raising.
TEST_F(BrokenAddinTest, HandlerThatThrowsIsWarnedAboutAndTheOthersStillRun)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::wstring thrown;
    };
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("handler text"); }, L"handler text"},
        {"int", [] { throw 7; }, kNotStd},
    };
    Register({AddinDescriptor(L"A", L"A")});
    IAddinEvent* event = manager.GetAddinEvent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler before;
        RecordingHandler added;
        CallbackHandler thrower([&](IAddinEventArgs& args) {
            Record(L"thrower " + EventId(args));
            event->AddHandler(&added);
            c.raise();
        });
        RecordingHandler after;
        RecordingHandler removed;
        for (IAddinEventHandler* handler : std::initializer_list<IAddinEventHandler*>{&before, &removed, &thrower, &after}) {
            ASSERT_TRUE(event->AddHandler(handler));
        }
        ASSERT_TRUE(event->RemoveHandler(&removed));  // a dead entry ahead of the thrower
        ClearRecords();
        warnings.Clear();

        EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
        EXPECT_EQ(Records(), (Lines{L"init:A", L"event 0 A", L"thrower A", L"event 0 A", L"event 0 A"}));
        EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{249, kLoadAddin,
                                                             L"插件A的加载通知中第2个事件处理器抛出异常：" + c.thrown}}));
        EXPECT_TRUE(manager.IsAddinLoaded(L"A"));
        EXPECT_EQ(static_cast<AddinEvent*>(event)->GetEntryCount(), 4u) << "the cleared entry was swept";
        EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);

        ClearRecords();
        warnings.Clear();
        EXPECT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
        EXPECT_EQ(Records(), (Lines{L"uninit:A", L"event 1 A", L"thrower A", L"event 1 A", L"event 1 A"}));
        EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{631, "zant::AddinManager::UnLoadAddin",
                                                             L"插件A的卸载通知中第2个事件处理器抛出异常：" + c.thrown}}));
        EXPECT_FALSE(manager.IsAddinLoaded(L"A")) << "the module was freed";
        for (IAddinEventHandler* handler : std::initializer_list<IAddinEventHandler*>{&before, &thrower, &after, &added}) {
            EXPECT_TRUE(event->RemoveHandler(handler));
        }
    }
    ExpectAFreshAddinLoadsAndUnloads(L"After");
}

// A handler that throws at every announcement of a batch that loads a dependency chain: each
// load is announced and warned about, the chain and the batch go on, and nothing counts as
// failed (no batch warning, no second attempt).
TEST_F(BrokenAddinTest, HandlerThatThrowsInABatchAndADependencyChainStopsNothing)
{
    tree.WriteDescriptor("batch/top.addin", AddinDescriptor(L"Top", L"A", true, false, {L"Middle"}));
    tree.WriteDescriptor("batch/middle.addin", AddinDescriptor(L"Middle", L"B", false, false, {L"Bottom"}));
    tree.WriteDescriptor("batch/bottom.addin", AddinDescriptor(L"Bottom", L"C"));
    tree.WriteDescriptor("batch/zulu.addin", AddinDescriptor(L"Zulu", L"D", true));
    CallbackHandler thrower([](IAddinEventArgs& args) {
        Record(L"thrower " + EventId(args));
        throw std::logic_error(StringUtil::ToString(EventId(args)));
    });
    manager.GetAddinEvent()->AddHandler(&thrower);

    EXPECT_EQ(manager.LoadAddins(WStringSet{tree.Path("batch")}), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:C", L"thrower Bottom", L"init:B", L"thrower Middle", L"init:A", L"thrower Top",
                                L"init:D", L"thrower Zulu"}));
    std::vector<Warning> expected;
    for (const wchar_t* id : {L"Bottom", L"Middle", L"Top", L"Zulu"}) {
        expected.push_back({249, kLoadAddin, L"插件" + std::wstring(id) + L"的加载通知中第1个事件处理器抛出异常：" + id});
        EXPECT_TRUE(manager.IsAddinLoaded(id)) << StringUtil::ToString(id);
    }
    EXPECT_EQ(warnings.Manager(), expected);
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previousPath);
    manager.GetAddinEvent()->RemoveHandler(&thrower);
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
