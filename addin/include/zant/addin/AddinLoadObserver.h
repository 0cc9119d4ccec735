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
// - An "add-ins" dialog or a start-up report: attach an IAddinDiagnosticsObserver (below). Each
//   step's end then says why it ended so (AddinLoadOutcome::cause, with the records made in it),
//   every warning comes as a record naming its add-in and its step, and discovery tells each
//   descriptor it read, so that add-ins installed but broken can be listed.
#pragma once

#include "zant/addin/AddinWarnings.h"
#include "zant/addin/IAddinManager.h"

#include <chrono>
#include <string>
#include <vector>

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
    /// The step's number, from 1, shared by every step and batch the manager made while an observer
    /// was attached: records name their step by it (AddinWarningRecord::step).
    unsigned long long serial = 0;
};

/// Why a load step ended as it did, in the kinds a host shows. A step's own failure comes first; a
/// dependency kind only where its own steps went well (the add-in is loaded all the same, as
/// dependency resolution wants it). The records of the step give the warnings behind it.
enum class AddinLoadCause : int {
    None = 0,               // loaded, or loaded already, and nothing went wrong on the way
    ModuleMissing = 1,      // NotFound: no file at its module path (`detail`: the path)
    ModuleCutShort = 2,     // Failed: the module file is shorter than its load segments and was never handed to
                            // the system loader (`detail`: the refusal's text, naming the file; on Windows the
                            // loader refuses such a file itself, ModuleRefused)
    ModuleRefused = 3,      // Failed: the system loader refused the module (`detail`: the loader's own text,
                            // naming the library or symbol it lacks)
    InitializeMissing = 4,  // Failed: the module exports no InitializeAddin; it stays in the process
    InitializeThrew = 5,    // Failed: InitializeAddin threw (`detail`: the exception's text); the module stays
    EventMissing = 6,       // Failed, yet loaded: the manager has no add-in event, so nobody was told
    Disabled = 7,           // NotLoaded: on the host's disabled list, not tried
    AlreadyLoading = 8,     // Failed: add-in code asked for it while its own load was under way further up
    DependencyFailed = 9,   // loaded, but the load of a dependency (`dependency`) failed: its step says why
    DependencyMissing = 10, // loaded, but a dependency (`dependency`) is not registered; the walk stopped there
    DependencyCycle = 11,   // loaded, but a dependency (`dependency`) is being loaded further up: a cycle, cut there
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

    // Filled in for a diagnostics observer (attached as IAddinDiagnosticsObserver); otherwise
    // None and empty.

    /// Why the step ended so; None when it went well.
    AddinLoadCause cause = AddinLoadCause::None;
    /// What goes with the cause: the module path (ModuleMissing), the refusal's text (ModuleCutShort)
    /// or the system loader's (ModuleRefused), the exception's text (InitializeThrew); otherwise empty.
    std::wstring detail;
    /// The dependency at fault, for the dependency kinds; otherwise empty.
    std::wstring dependency;
    /// Every record made in this step and in none nested in it, in the order made: a dependency's
    /// records are in its own step's outcome, each carrying its own step's serial.
    std::vector<AddinWarningRecord> records;
};

/// The candidates of one batch, known once its descriptors have been read.
struct AddinBatchInfo {
    int intrinsicCount = 0;  // candidates of the intrinsic pass
    int startUpCount = 0;    // candidates of the start-up pass (start-up and not intrinsic)
    /// The batch's number, counted with the steps' (AddinLoadStep::serial); 0 when no observer
    /// was attached as it began.
    unsigned long long serial = 0;
    /// For a diagnostics observer, at OnBatchFinished: the records the batch made between its
    /// steps (an intrinsic or start-up add-in that failed), in order. Those of a registered
    /// add-in's missing module file (413, 457) come before OnBatchStarting, once the descriptors
    /// are read, and belong to whatever encloses the batch (none, for a host's own call).
    std::vector<AddinWarningRecord> records;
};

/// Why an add-in's UnInitializeAddin runs.
enum class AddinUnloadKind : int {
    UnLoad = 0,        // IAddinManager::UnLoadAddin of a loaded add-in: the whole unload
    Uninitialize = 1,  // IAddinManager::UninitializeAddins: one add-in's entry call
};

/// Why an unload step ended as it did, in the kinds a host shows.
enum class AddinUnloadCause : int {
    None = 0,              // unloaded (UnLoad), or its UnInitializeAddin returned (Uninitialize)
    Refused = 1,           // Refused: it may not be unloaded now; the records say why (the refusal text of an
                           // intrinsic add-in or of one whose schemas an open document may use, or the warning
                           // of a platform service that is missing)
    AlreadyUnloading = 2,  // Refused: add-in code asked for it while its own unload was under way
    NoHandle = 3,          // NotLoaded: the loaded-module table holds no handle for it
    EntryMissing = 4,      // Failed: the module exports no UnInitializeAddin; it stays loaded
    EntryThrew = 5,        // Failed (UnLoad) or called all the same (Uninitialize): UnInitializeAddin threw
                           // (`detail`: the exception's text)
    EventMissing = 6,      // Failed: uninitialised, but the manager has no add-in event; it stays loaded
    FreeFailed = 7,        // Failed: the system could not free the module; it stays loaded
};

/// One unload step: an UnLoadAddin of an add-in that has a table entry (from its start to its
/// result), or one UnInitializeAddin call of UninitializeAddins (add-ins it passes over give none).
struct AddinUnloadStep {
    std::wstring id;
    std::wstring name;
    AddinUnloadKind kind = AddinUnloadKind::UnLoad;
    /// The step's number, counted with the load steps' (AddinLoadStep::serial).
    unsigned long long serial = 0;

    // Filled in when the step ends, for a diagnostics observer: OnUnloadStarting sees None and
    // nothing, OnUnloadFinished the step's cause and records.

    AddinUnloadCause cause = AddinUnloadCause::None;
    std::wstring detail;  // EntryThrew: the exception's text
    /// Every record made in this step and in none nested in it, in order.
    std::vector<AddinWarningRecord> records;
};

/// What became of one descriptor that discovery read.
enum class AddinDescriptorStatus : int {
    Registered = 0,     // its record is registered under its id
    DuplicateId = 1,    // another descriptor's record holds its id (`winner`); this one is ignored
    Unreadable = 2,     // the file could not be read or is not well-formed XML (`reason`, `line`, `column`)
    NotOneAddin = 3,    // the document has no or several top-level Addin elements (`reason`)
    ModuleMissing = 4,  // no file at either module path tried (`modulePaths`): the add-in is installed but broken
};

/// One descriptor as discovery read it.
struct AddinDescriptorOutcome {
    std::wstring path;       // the descriptor's full path
    std::wstring directory;  // the directory ReadAddins was given
    AddinDescriptorStatus status = AddinDescriptorStatus::Registered;
    /// What it says, where it could be read (Registered, DuplicateId, ModuleMissing).
    std::wstring id;
    std::wstring name;
    /// DuplicateId: the descriptor whose record was registered under the id first; empty when that
    /// record was registered otherwise (RegisterAddin), or read while no diagnostics observer was
    /// attached (the manager keeps descriptor paths only for one, so that discovery without one
    /// costs nothing more).
    std::wstring winner;
    /// Unreadable and NotOneAddin: why, in English (pugixml's description of a parse error).
    std::string reason;
    /// Unreadable: where the parser stopped, 1-based, the column in characters; 0 when the file
    /// itself could not be read.
    int line = 0;
    int column = 0;
    /// ModuleMissing: the module paths tried, in order (under the executable's directory, then
    /// beside the descriptor).
    std::vector<std::wstring> modulePaths;
    /// The records made about this descriptor, in order.
    std::vector<AddinWarningRecord> records;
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

/// A load observer that also hears what went wrong, as data: attached with the
/// SetLoadObserver overload for this type (attached as an IAddinLoadObserver, it hears only the
/// calls above, and the outcomes carry no cause). Every call comes on the thread that called the
/// manager, in order, with an empty default; one that throws is caught and warned about once (the
/// warning of the operation under way, 703 to 709, 761 in discovery, 763 outside every step), and
/// that warning is not handed to it again.
class IAddinDiagnosticsObserver : public IAddinLoadObserver {
public:
    /// Every warning the manager issues from the thread inside it, just before DebugMessageMgr
    /// gets it, and every refusal text CanBeUnLoad decides on (outside UninitializeAddins, whose walk
    /// passes over intrinsic add-ins by rule), as records in the order made, each attributed to the
    /// innermost step, batch or discovery under way: a second attempt's records belong to the
    /// second attempt's step. A call refused because another thread is inside the manager (105) is
    /// warned about on the refused thread and reaches only DebugMessageMgr (ReadAddinWarning reads
    /// it), as does ReadCrashJournal's warning when no manager call is under way on its thread.
    virtual void OnWarning(const AddinWarningRecord& record) { (void)record; }
    /// Each descriptor discovery read, after every record about it, with what became of it.
    virtual void OnDescriptorRead(const AddinDescriptorOutcome& outcome) { (void)outcome; }
};

}  // namespace zant
