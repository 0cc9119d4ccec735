// The load progress observer a host attaches to the manager (AddinManager::SetLoadObserver).
//
// Typical uses:
// - A progress line or splash screen: in OnLoadStarting, the steps with depth 0, count != 0 and
//   attempt 1 are the batch's own turns, "loading <id> (<index> of <count>)"; a turn whose add-in
//   a dependency walk loaded earlier comes with alreadyLoaded set.
// - A per-add-in profile: in OnLoadFinished, ownTime of every step that was not alreadyLoaded is
//   that add-in's own cost, dependencies excluded (each has its own step); OnBatchFinished's
//   wall time is the loading passes' total. Reading the descriptors happens before
//   OnBatchStarting: time it from the LoadAddins call to that notification.
// - On-demand loads after a batch (LoadAddin(id)) are steps of kind OnDemand with depth 0.
#pragma once

#include "zant/addin/IAddinManager.h"

#include <chrono>
#include <string>

namespace zant {

/// Why a load was asked for.
enum class AddinLoadKind : int {
    Intrinsic = 0,   // the intrinsic pass of a batch (LoadAddins)
    StartUp = 1,     // the start-up pass of a batch
    OnDemand = 2,    // IAddinManager::LoadAddin(id), from the host or from add-in code
    Dependency = 3,  // the dependency walk of `dependant`, before the dependant's own module
};

/// One load attempt as the observer hears it. Every call of the manager's record-taking
/// LoadAddin is one step: each turn of a batch pass (the start-up pass's second attempt is a step
/// of its own, same index, attempt 2), each LoadAddin(id) of a registered id and each dependency
/// the walk hands on, already loaded or not. Steps nest: a dependency's step, or a load asked
/// for from an InitializeAddin, starts and ends inside the step that caused it.
struct AddinLoadStep {
    std::wstring id;
    std::wstring name;          // the descriptor's display name
    AddinLoadKind kind = AddinLoadKind::OnDemand;
    std::wstring dependant;     // for Dependency: the add-in whose walk asked; otherwise empty
    int index = 0;              // i of N over the whole batch, intrinsic pass first; 0 outside a batch turn
    int count = 0;              // N: the batch's candidates of both passes; 0 outside a batch turn
    int attempt = 1;            // 2 for the start-up pass's immediate second attempt
    int depth = 0;              // how many steps enclose this one
    bool alreadyLoaded = false; // loaded when the step began: it ends at once with Succeeded
};

/// How a load step ended.
struct AddinLoadOutcome {
    /// LoadAddin's result; NotLoaded only for an add-in on the disabled list (passed over).
    AddinResult result = Succeeded;
    /// From the step's start (just after its OnLoadStarting returned) to its end (just before
    /// its OnLoadFinished is called), with everything nested in it. The step's own two calls of
    /// the observer, and whatever they do (loads included), lie outside it.
    std::chrono::nanoseconds wallTime{0};
    /// The add-in's own cost: the wall time less the whole wall time of every step nested in it
    /// (its dependencies, loads from its InitializeAddin or from an event handler), each counted
    /// from before the observer heard it start to after the observer heard it end, and less
    /// every other call of the observer made meanwhile, with whatever that call did (a load the
    /// observer started from its callback included). Nested steps count whether or not an
    /// observer was attached while they ran. Added up from the pieces of the wall time in which
    /// none of these was under way, so never negative and never more than wallTime.
    std::chrono::nanoseconds ownTime{0};
};

/// The candidates of one batch, known once its descriptors have been read.
struct AddinBatchInfo {
    int intrinsicCount = 0;  // candidates of the intrinsic pass
    int startUpCount = 0;    // candidates of the start-up pass (start-up and not intrinsic)
};

/// Why an add-in's UnInitializeAddin runs.
enum class AddinUnloadKind : int {
    UnLoad = 0,        // IAddinManager::UnLoadAddin of a loaded add-in: the whole unload
    Uninitialize = 1,  // IAddinManager::UninitializeAddins: one add-in's entry call
};

/// One unload step: an UnLoadAddin of an add-in that has a table entry (from its start to its
/// result), or one UnInitializeAddin call of UninitializeAddins (add-ins it passes over give none).
struct AddinUnloadStep {
    std::wstring id;
    std::wstring name;
    AddinUnloadKind kind = AddinUnloadKind::UnLoad;
};

/// Hears the manager's loads and unloads, on the thread that called the manager, in order.
/// Every operation has an empty default, so an observer overrides only what it needs. An
/// exception thrown from one is caught, warned about once (lines 703 to 709) and the work goes on.
/// The observer may call the manager as an event handler may; it is not owned and must outlive
/// its attachment (SetLoadObserver(nullptr) detaches it, also from inside a call).
///
/// Attaching and detaching take effect at once, also from inside a call (the observer's own, an
/// add-in's entry point, an event handler). An observer hears the steps that begin while it is
/// attached, and a step's end only if it heard that step's start and is attached at its end
/// (detached and attached again inside a step, it hears the step end). Attached during a batch
/// (a splash screen that the batch's first add-in shows), it hears the rest of that batch: every
/// later turn with its true index and count, the steps nested in them at their true depth, and
/// OnBatchFinished; not OnBatchStarting, and nothing of the step it was attached in. Detached
/// during a batch and attached again, it hears the turns that begin after, and the batch's end.
///
/// An observer may end its thread from any call (pthread_exit, or a cancellation point in it):
/// the unwind passes through the manager, and the steps and the batch open on that thread end
/// unheard, with no OnLoadFinished, OnUnloadFinished or OnBatchFinished.
class IAddinLoadObserver {
public:
    virtual ~IAddinLoadObserver() = default;

    /// A batch has read its descriptors and is about to start its intrinsic pass.
    virtual void OnBatchStarting(const AddinBatchInfo& batch) { (void)batch; }
    /// The batch's start-up pass has ended; `wallTime` is that of both passes.
    virtual void OnBatchFinished(const AddinBatchInfo& batch, std::chrono::nanoseconds wallTime)
    {
        (void)batch;
        (void)wallTime;
    }
    virtual void OnLoadStarting(const AddinLoadStep& step) { (void)step; }
    virtual void OnLoadFinished(const AddinLoadStep& step, const AddinLoadOutcome& outcome)
    {
        (void)step;
        (void)outcome;
    }
    virtual void OnUnloadStarting(const AddinUnloadStep& step) { (void)step; }
    /// `result`: UnLoadAddin's result; Succeeded for an UnInitializeAddin call that returned.
    virtual void OnUnloadFinished(const AddinUnloadStep& step, AddinResult result, std::chrono::nanoseconds wallTime)
    {
        (void)step;
        (void)result;
        (void)wallTime;
    }
};

}  // namespace zant
