// The load observer: what it hears of batches, single loads, dependencies, unloads and
// UninitializeAddins, in order with the add-ins' own entry calls; its times; an observer that
// throws; one that detaches itself in the middle of a load.
#include "zant/test/LoadingFixture.h"

#include "zant/addin/AddinLoadObserver.h"

#include <map>
#include <stdexcept>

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
        // The intrinsic count comes first, then the start-up count. Add-ins that are neither are
        // left out, even one that will be loaded as a dependency.
        Record(L"batch " + std::to_wstring(batch.intrinsicCount) + L" " + std::to_wstring(batch.startUpCount));
    }
    void OnBatchFinished(const AddinBatchInfo&, std::chrono::nanoseconds) override { Record(L"batch end"); }
    void OnLoadStarting(const AddinLoadStep& step) override
    {
        // A line such as "start D dependency 0/0 a1 d1 of S" reads: id, kind, turn out of turns,
        // attempt, nesting depth, and the add-in that needs it. Loads that are not a batch's own
        // turns show 0/0, and "loaded" is added when there is nothing left to do.
        Record(L"start " + step.id + L" " + KindName(step.kind) + L" " + std::to_wstring(step.index) + L"/" +
               std::to_wstring(step.count) + L" a" + std::to_wstring(step.attempt) + L" d" + std::to_wstring(step.depth) +
               (step.dependant.empty() ? L"" : L" of " + step.dependant) + (step.alreadyLoaded ? L" loaded" : L""));
        // The expected name is the one the test descriptors carry. A mismatch marks the test as
        // failed, but the callback goes on.
        EXPECT_EQ(step.name, step.id + L" name");
    }
    void OnLoadFinished(const AddinLoadStep& step, const AddinLoadOutcome& outcome) override
    {
        // The outcome is written as the enumeration's number: in the lists below 0 is Succeeded, 4
        // is Refused and 5 is Failed.
        Record(L"end " + step.id + L" " + std::to_wstring(static_cast<int>(outcome.result)));
        // A later step with the same id overwrites the earlier one, so after a retry or a repeated
        // load only the last outcome is left.
        outcomes[step.id] = outcome;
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

}  // namespace
}  // namespace zant::test
