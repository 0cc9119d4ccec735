// The load observer: what it hears of batches, single loads, dependencies, unloads and
// UninitializeAddins, in order with the add-ins' own entry calls; its times, with an observer
// that sleeps and one that loads from its call; an observer that throws; one that detaches itself
// in the middle of a load, one attached in the middle of a batch, one that ends its thread.
#include "zant/test/CallbackHandler.h"
#include "zant/test/LoadingFixture.h"
#include "zant/test/OsProbe.h"

#include "zant/addin/AddinLoadObserver.h"

#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

namespace zant::test {
namespace {

using Lines = std::vector<std::wstring>;

// Runs loads, unloads and batches with an observer attached that writes into the same record as
// the modules' entries, so one list of lines shows how callbacks and entry calls interleave. The
// observer is set through a static call on the manager's class: the fixture attaches its own and
// detaches it at the end, and some tests put another in its place. The function here turns a
// load's kind into the word used in those lines, and gives "?" for a value outside the
// enumeration.
const wchar_t* KindName(AddinLoadKind kind)
{
    switch (kind) {
    case AddinLoadKind::Intrinsic: return L"intrinsic";
    case AddinLoadKind::StartUp: return L"start-up";
    case AddinLoadKind::OnDemand: return L"on-demand";
    case AddinLoadKind::Dependency: return L"dependency";
    }
    return L"?";
}

// Records what it hears into the add-ins' own record, so that the order against their entry
// calls shows; keeps each step's outcome by id for the time checks.
class RecordingObserver : public IAddinLoadObserver {
public:
    void OnBatchStarting(const AddinBatchInfo& batch) override
    {
        Record(L"batch " + std::to_wstring(batch.intrinsicCount) + L" " + std::to_wstring(batch.startUpCount));
    }
    void OnBatchFinished(const AddinBatchInfo&, std::chrono::nanoseconds) override { Record(L"batch end"); }
    void OnLoadStarting(const AddinLoadStep& step) override
    {
        Record(L"start " + step.id + L" " + KindName(step.kind) + L" " + std::to_wstring(step.index) + L"/" +
               std::to_wstring(step.count) + L" a" + std::to_wstring(step.attempt) + L" d" + std::to_wstring(step.depth) +
               (step.dependant.empty() ? L"" : L" of " + step.dependant) + (step.alreadyLoaded ? L" loaded" : L""));
        EXPECT_EQ(step.name, step.id + L" name");
    }
    void OnLoadFinished(const AddinLoadStep& step, const AddinLoadOutcome& outcome) override
    {
        Record(L"end " + step.id + L" " + std::to_wstring(static_cast<int>(outcome.result)));
        outcomes[step.id] = outcome;
        // Whatever the observer did meanwhile, own time lies between nothing and the wall time.
        EXPECT_GE(outcome.ownTime.count(), 0) << StringUtil::ToString(step.id);
        EXPECT_LE(outcome.ownTime, outcome.wallTime) << StringUtil::ToString(step.id);
    }
    void OnUnloadStarting(const AddinUnloadStep& step) override
    {
        Record(L"unload " + step.id + (step.kind == AddinUnloadKind::UnLoad ? L" unload" : L" uninitialize"));
        EXPECT_EQ(step.name, step.id + L" name");
    }
    void OnUnloadFinished(const AddinUnloadStep& step, AddinResult result, std::chrono::nanoseconds) override
    {
        Record(L"unloaded " + step.id + L" " + std::to_wstring(static_cast<int>(result)));
    }

    std::map<std::wstring, AddinLoadOutcome> outcomes;
};

class ProgressTest : public LoadingTest {
protected:
    ProgressTest() { AddinManager::SetLoadObserver(&observer); }
    // Detaching happens before the observer member is destroyed, so the manager is not left with a
    // pointer to a dead object.
    ~ProgressTest() override { AddinManager::SetLoadObserver(nullptr); }

    RecordingObserver observer;
};

TEST_F(ProgressTest, BatchTellsItsPassesEveryTurnAndTheDependenciesInside)
{
    // S needs D (neither intrinsic nor start-up); F has no InitializeAddin and is tried twice.
    tree.WriteDescriptor("batch/I.addin", AddinDescriptor(L"I", L"A", false, true));
    tree.WriteDescriptor("batch/S.addin", AddinDescriptor(L"S", L"C", true, false, {L"D"}));
    tree.WriteDescriptor("batch/D.addin", AddinDescriptor(L"D", L"B"));
    tree.WriteDescriptor("batch/F.addin", AddinDescriptor(L"F", L"NoInit", true));
    // Idle has neither flag and nothing depends on it, so no line mentions it and the batch does
    // not count it.
    tree.WriteDescriptor("batch/Idle.addin", AddinDescriptor(L"Idle", L"D"));

    // The batch succeeds even though F fails both times.
    EXPECT_EQ(manager.LoadAddins(WStringSet{tree.Path("batch")}), Succeeded);
    EXPECT_EQ(Records(), (Lines{
                             L"batch 1 2",
                             L"start I intrinsic 1/3 a1 d0", L"init:A", L"end I 0",
                             L"start F start-up 2/3 a1 d0", L"end F 5",
                             L"start F start-up 2/3 a2 d0", L"end F 5",
                             L"start S start-up 3/3 a1 d0",
                             L"start D dependency 0/0 a1 d1 of S", L"init:B", L"end D 0",
                             L"init:C", L"end S 0",
                             L"batch end",
                         }));
    // The observer changes nothing else: the same warnings as without it.
    const std::wstring noEntry = L"获取函数InitializeAddin地址失败";
    // There is one missing-entry warning per attempt, and the batch adds its own only after the
    // second has failed.
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{225, "zant::AddinManager::LoadAddin", noEntry},
                                                        {225, "zant::AddinManager::LoadAddin", noEntry},
                                                        {434, "zant::AddinManager::LoadAddins",
                                                         ModulePath(L"NoInit") + L"插件加载失败！"}}));

    // S's own time leaves out D's whole step; no time is negative.
    const AddinLoadOutcome& s = observer.outcomes[L"S"];
    // Adding an entry to a std::map leaves references to the others valid, so s may be held across
    // this lookup.
    const AddinLoadOutcome& d = observer.outcomes[L"D"];
    EXPECT_GE(d.ownTime.count(), 0);
    EXPECT_EQ(d.ownTime, d.wallTime) << "nothing nested in D";
    EXPECT_GE(s.ownTime.count(), 0);
    // If S took 10 ms in all and D 4 ms, S's own time may be at most 6 ms. It is not an equality,
    // since some time may pass around D's step that belongs to neither.
    EXPECT_LE(s.ownTime + d.wallTime, s.wallTime);
}

TEST_F(ProgressTest, OnDemandLoadsNestWhatTheyCause)
{
    Register({AddinDescriptor(L"B", L"B"), AddinDescriptor(L"C", L"C", false, false, {L"B"}),
              AddinDescriptor(L"LoadsDependant", L"LoadsDependant"), AddinDescriptor(L"Dependant", L"A")});

    EXPECT_EQ(manager.LoadAddin(L"C"), Succeeded);
    EXPECT_EQ(manager.LoadAddin(L"C"), Succeeded);
    EXPECT_EQ(manager.LoadAddin(L"Unregistered"), NotFound);
    EXPECT_EQ(manager.LoadAddin(L"LoadsDependant"), Succeeded);
    // The second load of C is a step marked "loaded", with no entry call and no step for B. The
    // unknown id gives no step at all. Dependant is loaded by a call from an entry, not as a
    // declared dependency, so it is on-demand without "of", yet still at depth 1.
    EXPECT_EQ(Records(), (Lines{
                             L"start C on-demand 0/0 a1 d0",
                             L"start B dependency 0/0 a1 d1 of C", L"init:B", L"end B 0",
                             L"init:C", L"end C 0",
                             L"start C on-demand 0/0 a1 d0 loaded", L"end C 0",
                             L"start LoadsDependant on-demand 0/0 a1 d0", L"init:LoadsDependant",
                             L"start Dependant on-demand 0/0 a1 d1", L"init:A", L"end Dependant 0",
                             L"load-other 0:LoadsDependant", L"end LoadsDependant 0",
                         }));
    const AddinLoadOutcome& outer = observer.outcomes[L"LoadsDependant"];
    EXPECT_LE(outer.ownTime + observer.outcomes[L"Dependant"].wallTime, outer.wallTime);
}

TEST_F(ProgressTest, UnloadsAndUninitialisationsAreStepsOfTheirOwn)
{
    Register({AddinDescriptor(L"I", L"A", false, true), AddinDescriptor(L"B", L"B"),
              AddinDescriptor(L"C", L"C", false, false, {L"B"}), AddinDescriptor(L"Idle", L"D")});
    ASSERT_EQ(manager.LoadAddin(L"I"), Succeeded);
    ASSERT_EQ(manager.LoadAddin(L"C"), Succeeded);
    // Drops the lines of the loads, so that the list below starts with the first unload.
    ClearRecords();

    std::wstring reason;
    EXPECT_EQ(manager.UnLoadAddin(L"I", &reason), Refused);
    EXPECT_EQ(manager.UnLoadAddin(L"Idle", nullptr), NotLoaded) << "nothing to unload: no step";
    manager.UninitializeAddins();
    EXPECT_EQ(manager.UnLoadAddin(L"C", nullptr), Succeeded);
    // A refused unload is still a step with a start and an end. UninitializeAddins takes B before
    // C, which depends on it, and passes over the intrinsic I. It leaves C loaded, so the later
    // unload runs C's entry a second time.
    EXPECT_EQ(Records(), (Lines{
                             L"unload I unload", L"unloaded I 4",
                             L"unload B uninitialize", L"uninit:B", L"unloaded B 0",
                             L"unload C uninitialize", L"uninit:C", L"unloaded C 0",
                             L"unload C unload", L"uninit:C", L"unloaded C 0",
                         }));
}

// Some callbacks throw standard exceptions and others plain integers, so a guard that caught only
// std::exception would let the integers through.
class ThrowingObserver : public IAddinLoadObserver {
public:
    void OnBatchStarting(const AddinBatchInfo&) override { throw std::runtime_error("batch"); }
    void OnBatchFinished(const AddinBatchInfo&, std::chrono::nanoseconds) override { throw 7; }
    void OnLoadStarting(const AddinLoadStep&) override { throw std::runtime_error("start"); }
    void OnLoadFinished(const AddinLoadStep&, const AddinLoadOutcome&) override { throw std::runtime_error("end"); }
    void OnUnloadStarting(const AddinUnloadStep&) override { throw std::runtime_error("unload"); }
    void OnUnloadFinished(const AddinUnloadStep&, AddinResult, std::chrono::nanoseconds) override { throw 8; }
};

TEST_F(ProgressTest, AnObserverThatThrowsIsWarnedAboutAndTheWorkGoesOn)
{
    ThrowingObserver throwing;
    // This takes the place of the fixture's observer, which is why the record below holds no
    // observer lines.
    AddinManager::SetLoadObserver(&throwing);
    RecordingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);
    tree.WriteDescriptor("batch/A.addin", AddinDescriptor(L"A", L"A", false, true));
    tree.WriteDescriptor("batch/B.addin", AddinDescriptor(L"B", L"B", true));

    EXPECT_EQ(manager.LoadAddins(WStringSet{tree.Path("batch")}), Succeeded);
    manager.UninitializeAddins();
    EXPECT_EQ(manager.UnLoadAddin(L"B", nullptr), Succeeded);
    manager.GetAddinEvent()->RemoveHandler(&handler);

    // B's uninit runs twice, once for UninitializeAddins and once for the unload, but only the
    // unload raises an event, recorded with 1 where a load has 0.
    EXPECT_EQ(Records(), (Lines{L"init:A", L"event 0 A", L"init:B", L"event 0 B", L"uninit:B", L"uninit:B",
                                L"event 1 B"}));
    const std::string batch = "zant::AddinManager::LoadAddins", load = "zant::AddinManager::LoadAddin";
    const std::string unload = "zant::AddinManager::UnLoadAddin", uninit = "zant::AddinManager::UninitializeAddinImp";
    auto threw = [](const wchar_t* callback) { return L"加载观察者" + std::wstring(callback) + L"抛出异常"; };
    // A throw does not detach the observer: each finish callback is still called after its start
    // callback threw. The ten warnings are the batch's start, a pair each for A and B, the batch's
    // end, then a pair for B's uninitialisation and one for its unload.
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{
                                      {703, batch, threw(L"OnBatchStarting")},
                                      {705, load, threw(L"OnLoadStarting")}, {705, load, threw(L"OnLoadFinished")},
                                      {705, load, threw(L"OnLoadStarting")}, {705, load, threw(L"OnLoadFinished")},
                                      {703, batch, threw(L"OnBatchFinished")},
                                      {709, uninit, threw(L"OnUnloadStarting")}, {709, uninit, threw(L"OnUnloadFinished")},
                                      {707, unload, threw(L"OnUnloadStarting")}, {707, unload, threw(L"OnUnloadFinished")},
                                  }));
}

// Detaches itself when the dependency's step starts: nothing more is heard, and a later load,
// with the observer attached again, starts at depth 0.
class DetachingObserver : public RecordingObserver {
public:
    void OnLoadStarting(const AddinLoadStep& step) override
    {
        // The step is recorded before detaching, so B's start is the last line heard. The change
        // happens inside a callback, so the manager cannot go on using the observer it held before
        // the call.
        RecordingObserver::OnLoadStarting(step);
        if (step.kind == AddinLoadKind::Dependency) {
            AddinManager::SetLoadObserver(nullptr);
        }
    }
};

TEST_F(ProgressTest, AnObserverDetachedInsideALoadHearsNoMoreOfIt)
{
    DetachingObserver detaching;
    AddinManager::SetLoadObserver(&detaching);
    Register({AddinDescriptor(L"B", L"B"), AddinDescriptor(L"C", L"C", false, false, {L"B"}), AddinDescriptor(L"D", L"D")});

    EXPECT_EQ(manager.LoadAddin(L"C"), Succeeded);
    EXPECT_EQ(AddinManager::GetLoadObserver(), nullptr);
    AddinManager::SetLoadObserver(&detaching);
    EXPECT_EQ(manager.LoadAddin(L"D"), Succeeded);
    // The entries of B and C still run, but neither step has an end line. D starts at d0: the two
    // levels that were open when the observer left must not be carried into the next load.
    EXPECT_EQ(Records(), (Lines{L"start C on-demand 0/0 a1 d0", L"start B dependency 0/0 a1 d1 of C", L"init:B", L"init:C",
                                L"start D on-demand 0/0 a1 d0", L"init:D", L"end D 0"}));
}

// Long beside loading one tiny module, even on a busy machine; the times are compared with it,
// never with a speed.
constexpr std::chrono::milliseconds kSleep{250};

// Sleeps in OnLoadStarting or OnLoadFinished of one add-in's step.
class SleepingObserver : public RecordingObserver {
public:
    SleepingObserver(std::wstring id, bool inStarting) : m_id(std::move(id)), m_inStarting(inStarting) {}
    void OnLoadStarting(const AddinLoadStep& step) override
    {
        RecordingObserver::OnLoadStarting(step);
        if (step.id == m_id && m_inStarting) {
            std::this_thread::sleep_for(kSleep);
        }
    }
    void OnLoadFinished(const AddinLoadStep& step, const AddinLoadOutcome& outcome) override
    {
        RecordingObserver::OnLoadFinished(step, outcome);
        if (step.id == m_id && !m_inStarting) {
            std::this_thread::sleep_for(kSleep);
        }
    }

private:
    std::wstring m_id;
    bool m_inStarting;
};

// The observer's time in a dependency's calls lies inside the dependant's step, and is none of
// its own; nor is it the dependency's, whose wall time runs between its two calls.
TEST_F(ProgressTest, TimeTheObserverSpendsInADependencysCallsIsNotTheDependantsOwn)
{
    for (const bool inStarting : {true, false}) {
        const std::wstring suffix = inStarting ? L"1" : L"2";
        const std::wstring dependant = L"S" + suffix, dependency = L"D" + suffix;
        SCOPED_TRACE(inStarting ? "sleeps in OnLoadStarting" : "sleeps in OnLoadFinished");
        Register({AddinDescriptor(dependency, L"B"), AddinDescriptor(dependant, L"C", false, false, {dependency})});
        SleepingObserver sleeping(dependency, inStarting);
        AddinManager::SetLoadObserver(&sleeping);
        ClearRecords();

        EXPECT_EQ(manager.LoadAddin(dependant), Succeeded);
        EXPECT_EQ(Records(), (Lines{L"start " + dependant + L" on-demand 0/0 a1 d0",
                                    L"start " + dependency + L" dependency 0/0 a1 d1 of " + dependant, L"init:B",
                                    L"end " + dependency + L" 0", L"init:C", L"end " + dependant + L" 0"}));
        const AddinLoadOutcome& s = sleeping.outcomes[dependant];
        const AddinLoadOutcome& d = sleeping.outcomes[dependency];
        EXPECT_GE(s.wallTime, kSleep) << "the sleep lies inside the dependant's step";
        EXPECT_LT(s.ownTime, kSleep);
        EXPECT_LT(d.wallTime, kSleep) << "the dependency's own calls lie outside its wall time";
        EXPECT_EQ(d.ownTime, d.wallTime) << "nothing nested in the dependency";
    }
}

// Loads another add-in from the OnLoadStarting of one add-in's step, and sleeps in the
// OnLoadStarting of the one it loads.
class LoadingObserver : public RecordingObserver {
public:
    void OnLoadStarting(const AddinLoadStep& step) override
    {
        RecordingObserver::OnLoadStarting(step);
        if (step.id == L"Outer") {
            EXPECT_EQ(IAddinManager::Get()->LoadAddin(L"Inner"), Succeeded);
        } else if (step.id == L"Inner") {
            std::this_thread::sleep_for(kSleep);
        }
    }
};

// A load the observer asks for from a step's OnLoadStarting comes before that step's start: it
// is nested (one deeper), it is not in the step's wall time, and so it is not taken from the
// step's own time either, which stays between nothing and the wall time.
TEST_F(ProgressTest, ALoadTheObserverStartsFromOnLoadStartingLeavesTheStepsOwnTimeWhole)
{
    Register({AddinDescriptor(L"Outer", L"A"), AddinDescriptor(L"Inner", L"B")});
    LoadingObserver loading;
    AddinManager::SetLoadObserver(&loading);

    EXPECT_EQ(manager.LoadAddin(L"Outer"), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"start Outer on-demand 0/0 a1 d0", L"start Inner on-demand 0/0 a1 d1", L"init:B",
                                L"end Inner 0", L"init:A", L"end Outer 0"}));
    const AddinLoadOutcome& outer = loading.outcomes[L"Outer"];
    EXPECT_GE(outer.ownTime.count(), 0);
    EXPECT_LE(outer.ownTime, outer.wallTime);
    EXPECT_LT(outer.wallTime, kSleep) << "the load asked for from OnLoadStarting lies before the step's start";
    EXPECT_LT(loading.outcomes[L"Inner"].wallTime, kSleep);
}

// A batch of an intrinsic add-in I (module A), then the start-up add-ins S (module B, needing
// Dep, module C) and T (module E); N (module D) is neither, for loads from a handler.
class MidBatchTest : public ProgressTest {
protected:
    MidBatchTest()
    {
        tree.WriteDescriptor("batch/I.addin", AddinDescriptor(L"I", L"A", false, true));
        tree.WriteDescriptor("batch/S.addin", AddinDescriptor(L"S", L"B", true, false, {L"Dep"}));
        tree.WriteDescriptor("batch/Dep.addin", AddinDescriptor(L"Dep", L"C"));
        tree.WriteDescriptor("batch/T.addin", AddinDescriptor(L"T", L"E", true));
        tree.WriteDescriptor("batch/N.addin", AddinDescriptor(L"N", L"D"));
    }
    ~MidBatchTest() override { manager.GetAddinEvent()->RemoveHandler(&handler); }

    // Runs `onLoaded` once, when the add-in of that id has been loaded (from inside its step).
    void WhenLoaded(const std::wstring& id, std::function<void()> onLoaded)
    {
        m_id = id;
        m_onLoaded = std::move(onLoaded);
        manager.GetAddinEvent()->AddHandler(&handler);
    }

    CallbackHandler handler{[this](IAddinEventArgs& args) {
        const std::wstring* id = any_cast<std::wstring>(&args.GetData());
        if (args.GetEventType() == AddinLoaded && id != nullptr && *id == m_id && m_onLoaded) {
            const std::function<void()> once = std::move(m_onLoaded);
            m_onLoaded = nullptr;
            once();
        }
    }};

private:
    std::wstring m_id;
    std::function<void()> m_onLoaded;
};

// A splash screen attached by the batch's first add-in hears the rest of the batch: the later
// turns with their true i of N, a load from its own add-in's code at its true depth, and the
// batch's end. It hears nothing of the step it was attached in.
TEST_F(MidBatchTest, AnObserverAttachedDuringABatchHearsTheRestOfItAsItIs)
{
    AddinManager::SetLoadObserver(nullptr);
    WhenLoaded(L"I", [this] {
        AddinManager::SetLoadObserver(&observer);
        EXPECT_EQ(manager.LoadAddin(L"N"), Succeeded);
    });

    EXPECT_EQ(manager.LoadAddins(WStringSet{tree.Path("batch")}), Succeeded);
    EXPECT_EQ(Records(), (Lines{
                             L"init:A",
                             L"start N on-demand 0/0 a1 d1", L"init:D", L"end N 0",
                             L"start S start-up 2/3 a1 d0",
                             L"start Dep dependency 0/0 a1 d1 of S", L"init:C", L"end Dep 0",
                             L"init:B", L"end S 0",
                             L"start T start-up 3/3 a1 d0", L"init:E", L"end T 0",
                             L"batch end",
                         }));
    EXPECT_TRUE(warnings.All().empty());
}

// Detaches itself when S's step starts.
class DetachingAtObserver : public RecordingObserver {
public:
    void OnLoadStarting(const AddinLoadStep& step) override
    {
        RecordingObserver::OnLoadStarting(step);
        if (step.id == L"S") {
            AddinManager::SetLoadObserver(nullptr);
        }
    }
};

// Detached as S's step starts and attached again from inside Dep's step, after a sleep there:
// the observer hears nothing of Dep, hears S end (it heard S start), and S's own time leaves out
// the whole of Dep's step, begun while no observer was attached. The rest of the batch follows.
TEST_F(MidBatchTest, AnObserverDetachedAndAttachedAgainWithinABatchHearsItsTimesWhole)
{
    DetachingAtObserver detaching;
    AddinManager::SetLoadObserver(&detaching);
    WhenLoaded(L"Dep", [&detaching] {
        std::this_thread::sleep_for(kSleep);
        AddinManager::SetLoadObserver(&detaching);
    });

    EXPECT_EQ(manager.LoadAddins(WStringSet{tree.Path("batch")}), Succeeded);
    EXPECT_EQ(Records(), (Lines{
                             L"batch 1 2",
                             L"start I intrinsic 1/3 a1 d0", L"init:A", L"end I 0",
                             L"start S start-up 2/3 a1 d0", L"init:C", L"init:B", L"end S 0",
                             L"start T start-up 3/3 a1 d0", L"init:E", L"end T 0",
                             L"batch end",
                         }));
    const AddinLoadOutcome& s = detaching.outcomes[L"S"];
    EXPECT_GE(s.wallTime, kSleep);
    EXPECT_LT(s.ownTime, kSleep) << "Dep's step is none of S's own time";
}

// Ends its thread (pthread_exit) in the call whose record starts with `exitAt`.
class ExitingObserver : public RecordingObserver {
public:
    explicit ExitingObserver(std::wstring exitAt) : m_exitAt(std::move(exitAt)) {}
    void OnBatchStarting(const AddinBatchInfo& batch) override
    {
        RecordingObserver::OnBatchStarting(batch);
        ExitIfDue();
    }
    void OnBatchFinished(const AddinBatchInfo& batch, std::chrono::nanoseconds wallTime) override
    {
        RecordingObserver::OnBatchFinished(batch, wallTime);
        ExitIfDue();
    }
    void OnLoadStarting(const AddinLoadStep& step) override
    {
        RecordingObserver::OnLoadStarting(step);
        ExitIfDue();
    }
    void OnLoadFinished(const AddinLoadStep& step, const AddinLoadOutcome& outcome) override
    {
        RecordingObserver::OnLoadFinished(step, outcome);
        ExitIfDue();
    }
    void OnUnloadStarting(const AddinUnloadStep& step) override
    {
        RecordingObserver::OnUnloadStarting(step);
        ExitIfDue();
    }
    void OnUnloadFinished(const AddinUnloadStep& step, AddinResult result, std::chrono::nanoseconds wallTime) override
    {
        RecordingObserver::OnUnloadFinished(step, result, wallTime);
        ExitIfDue();
    }

private:
    void ExitIfDue()
    {
        const Lines records = Records();
        if (!records.empty() && records.back().rfind(m_exitAt, 0) == 0) {
            ExitThisThread();
        }
    }

    std::wstring m_exitAt;
};

class ThreadEndTest : public ProgressTest, public ::testing::WithParamInterface<const wchar_t*> {};

// An observer may end its thread from any of its calls: the unwind passes through the manager
// (nothing on the way ends the process) and takes the open steps off, unheard. The manager is
// whole afterwards: a load on this thread is heard at depth 0, start and end.
TEST_P(ThreadEndTest, AnObserverThatEndsItsThreadLetsTheUnwindPass)
{
#ifdef _WIN32
    GTEST_SKIP() << "a thread's end unwinds its C++ frames only with glibc's POSIX threads (pthread_exit)";
#else
    const std::wstring exitAt = GetParam();
    tree.WriteDescriptor("batch/Dep.addin", AddinDescriptor(L"Dep", L"C"));
    tree.WriteDescriptor("batch/S.addin", AddinDescriptor(L"S", L"B", true, false, {L"Dep"}));
    tree.WriteDescriptor("batch/After.addin", AddinDescriptor(L"After", L"D"));
    const std::wstring batch = tree.Path("batch");
    ExitingObserver exiting(exitAt);
    AddinManager::SetLoadObserver(&exiting);
    ClearRecords();

    const bool exited = RunOnThreadThatMayExit([&] {
        manager.LoadAddins(WStringSet{batch});
        manager.UninitializeAddins();
        manager.UnLoadAddin(L"S", nullptr);
    });
    EXPECT_TRUE(exited) << "the observer's call to end the thread came";
    ASSERT_FALSE(Records().empty());
    EXPECT_EQ(Records().back().rfind(exitAt, 0), 0u) << StringUtil::ToString(Records().back());

    AddinManager::SetLoadObserver(&observer);
    ClearRecords();
    EXPECT_EQ(manager.LoadAddin(L"After"), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"start After on-demand 0/0 a1 d0", L"init:D", L"end After 0"}));
    EXPECT_EQ(warnings.Manager(), std::vector<Warning>());
#endif
}

INSTANTIATE_TEST_SUITE_P(Calls, ThreadEndTest,
                         ::testing::Values(L"batch 0 1", L"start Dep", L"end Dep", L"end S", L"batch end",
                                           L"unload Dep uninitialize", L"unloaded Dep", L"unload S unload",
                                           L"unloaded S"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& param) {
                             std::string name;
                             for (const char c : StringUtil::ToString(param.param)) {
                                 if (c != ' ') {
                                     name += c;
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace zant::test
