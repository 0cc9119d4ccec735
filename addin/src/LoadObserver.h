// The load observer's state and its hooks in the manager's loading and unloading code: inline
// tests that cost one test of a flag when no observer is attached, the work itself out of line;
// and, for a diagnostics observer, the scopes that records are attributed to and the causes of
// the steps.
#pragma once

#include "zant/addin/AddinLoadObserver.h"
#include "zant/addin/AddinManager.h"
#include "zant/addin/internal/WarningSink.h"
#include "zant/common/ForeignException.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zant::detail {

/// The load observer's state, one per manager: the attached observer and the steps open now.
/// Only the manager's thread touches it.
class ObserverState {
public:
    /// `addins` and `addinModules` are the manager's registry and loaded-module table, read for a
    /// step's name and whether its add-in is loaded; both outlive the state.
    ObserverState(const WStringMap<AddinInfo>& addins, const WStringMap<ModuleHandle>& addinModules) noexcept;
    ~ObserverState();
    ObserverState(const ObserverState&) = delete;
    ObserverState& operator=(const ObserverState&) = delete;

    bool Observing() const noexcept { return attached != nullptr; }

    /// Whether a diagnostics observer is attached: records are made and causes noted.
    bool Recording() const noexcept { return diagnostics != nullptr; }

    /// Whether a load step beginning now needs a frame: an observer may hear it, or an open frame
    /// must leave its whole time out of its own, whether or not an observer is still attached.
    bool TakingTimes() const noexcept { return takingTimes; }

    /// The attached observer, or null (AddinManager::SetLoadObserver).
    IAddinLoadObserver* attached = nullptr;
    /// The same observer when it was attached as a diagnostics observer; otherwise null.
    IAddinDiagnosticsObserver* diagnostics = nullptr;
    /// The last serial handed to a step or a batch.
    unsigned long long serials = 0;
    /// Set while the warning about a diagnostics callback that threw is made: that record is not
    /// handed to the observer again.
    bool quiet = false;
    /// OnWarning threw: the warning about it, made once the warning it heard has reached the
    /// debug message service (ObserverShown), so that the service gets the two in their order.
    struct PendingThrow {
        bool set = false;
        warnings::Warning warning = warnings::Warning::ObserverThrew;
        const char* function = nullptr;  // for a row of "*"
    } pendingThrow;
    /// Whether an observer is attached or a load step's times are being taken (it has a frame):
    /// one flag, so that a step with neither costs one test.
    bool takingTimes = false;
    /// Load steps open now that went on past "already loaded" (see LoadUnderWay).
    int loadsUnderWay = 0;

    // The rest is read and written by the observer's code alone (LoadObserver.cpp).
    struct Frames;
    std::unique_ptr<Frames> frames;  // the open steps, made for the first one
    // The steps under way that enclose the outermost frame, none of which has one (see
    // LoadUnderWay): taken when the first frame is put on, so a frame's depth is this and its place.
    int framesBase = 0;
    const WStringMap<AddinInfo>& registry;
    const WStringMap<ModuleHandle>& modules;
};

/// Attaches `observer` (null detaches it), as a diagnostics observer when `diagnostics` is that
/// same observer; a step open now keeps taking its times.
void AttachObserver(ObserverState& state, IAddinLoadObserver* observer,
                    IAddinDiagnosticsObserver* diagnostics = nullptr) noexcept;

/// Makes the record of a warning or refusal issued on the manager's thread, attributes it to the
/// innermost scope, keeps it with that step, batch or descriptor and hands it to the diagnostics
/// observer. `operation` is the outermost operation under way (for a record outside every step).
void RecordWarning(ObserverState& state, const IssuedWarning& issued, const char* operation);

/// The warning last recorded has reached the debug message service: the warning that the
/// observer's OnWarning threw, if it did, is made now.
void ObserverShown(ObserverState& state);

// The causes of a step's end, noted where the manager decides them: each costs one test of a
// flag when no diagnostics observer is attached. `id` is the add-in of the step the cause
// belongs to: a note is dropped when the innermost step is not that add-in's (a step the observer
// did not hear begin).
void NoteLoadCauseOf(ObserverState& state, const std::wstring& id, AddinLoadCause cause, std::wstring_view detail,
                     const std::wstring* dependency);
void NoteUnloadCauseOf(ObserverState& state, const std::wstring& id, AddinUnloadCause cause, std::wstring_view detail);

inline void NoteLoadCause(ObserverState& state, const std::wstring& id, AddinLoadCause cause,
                          std::wstring_view detail = {}, const std::wstring* dependency = nullptr)
{
    if (state.Recording()) {
        NoteLoadCauseOf(state, id, cause, detail, dependency);
    }
}

inline void NoteUnloadCause(ObserverState& state, const std::wstring& id, AddinUnloadCause cause,
                            std::wstring_view detail = {})
{
    if (state.Recording()) {
        NoteUnloadCauseOf(state, id, cause, detail);
    }
}

/// Discovery of one directory, for a diagnostics observer attached when it begins: the records
/// made meanwhile are attributed to it and to the descriptor being read, and the observer hears
/// each descriptor's outcome. With none attached it does nothing.
class DiscoveryScope {
public:
    DiscoveryScope(ObserverState& state, const std::wstring& directory);
    ~DiscoveryScope();
    DiscoveryScope(const DiscoveryScope&) = delete;
    DiscoveryScope& operator=(const DiscoveryScope&) = delete;

    bool Active() const noexcept { return m_active; }
    /// The descriptor at `path` is about to be read (Active only).
    void Visiting(const std::wstring& path);
    /// It has been read: `outcome` is told to the observer with the records made about it (Active only).
    void Visited(AddinDescriptorOutcome& outcome);

    // Read by RecordWarning.
    const std::wstring& directory;
    std::wstring descriptor;                  // being read, or empty
    std::vector<AddinWarningRecord> records;  // made about it so far

private:
    ObserverState& m_state;
    bool m_active;
};

/// What the caller of a load knows of it: why it is asked for, and where a batch stands.
struct StepContext {
    AddinLoadKind kind = AddinLoadKind::OnDemand;
    const std::wstring* dependant = nullptr;  // for Dependency
    int index = 0;
    int count = 0;
    int attempt = 1;

    static StepContext OnDemand() { return StepContext{}; }
    static StepContext DependencyOf(const std::wstring& id) { return StepContext{AddinLoadKind::Dependency, &id}; }
    StepContext Again() const
    {
        StepContext again = *this;
        again.attempt = 2;
        return again;
    }
};

// The out-of-line halves; a step's frame is its place on the stack of open steps, -1 for none.
// None is noexcept: an observer may end its thread (pthread_exit) from any call, and the
// unwind must pass. Begin takes its frame off again when the observer's call does not return;
// Abandon takes a frame off unheard, for a step that an exception or a thread's end leaves.
int BeginLoadStep(ObserverState& state, const AddinInfo& info, const StepContext& context);
void EndLoadStep(ObserverState& state, int frame, AddinResult result);
void AbandonLoadStep(ObserverState& state, int frame) noexcept;
int BeginUnloadStep(ObserverState& state, const std::wstring& id, AddinUnloadKind kind);
void EndUnloadStep(ObserverState& state, int frame, AddinResult result);
void AbandonUnloadStep(ObserverState& state, int frame) noexcept;

/// Counts, for its life, one load step that went on past "already loaded": the only steps in
/// which code other than the observer's runs (an add-in's, a handler's, a warning handler's),
/// and so the only ones an observer can be attached inside without having heard them begin. The
/// depth of the first step it hears counts them; a step that returns at once costs nothing.
class LoadUnderWay {
public:
    explicit LoadUnderWay(ObserverState& state) noexcept : m_state(state) { ++m_state.loadsUnderWay; }
    ~LoadUnderWay() { --m_state.loadsUnderWay; }
    LoadUnderWay(const LoadUnderWay&) = delete;
    LoadUnderWay& operator=(const LoadUnderWay&) = delete;

private:
    ObserverState& m_state;
};

/// One step for the observer, from construction to Finished: `frame` is what its Begin gave (-1
/// for none, and then nothing is heard). A step not Finished (an exception, a thread's end) is
/// taken off unheard.
template <void (*End)(ObserverState&, int, AddinResult), void (*Abandon)(ObserverState&, int) noexcept>
class ObservedStep {
public:
    ObservedStep(ObserverState& state, int frame) noexcept : m_state(state), m_frame(frame) {}
    ~ObservedStep()
    {
        if (m_frame >= 0) {
            Abandon(m_state, m_frame);
        }
    }
    AddinResult Finished(AddinResult result)
    {
        const int frame = m_frame;
        m_frame = -1;
        if (frame >= 0) {
            End(m_state, frame, result);
        }
        return result;
    }

    /// Runs `work` as the step; its result unchanged. An exception out of it ends the step as
    /// Failed, heard, and goes on; a thread's forced unwind (pthread_exit, cancellation) goes on
    /// at once, and the step is taken off unheard, since nothing may be called that could start a
    /// second unwind inside it.
    template <typename Work>
    AddinResult Run(Work&& work)
    {
        AddinResult result = Failed;
        try {
            result = work();
        } catch (...) {
            if (!IsForeignException()) {
                Finished(Failed);
            }
            throw;
        }
        return Finished(result);
    }

    ObservedStep(const ObservedStep&) = delete;
    ObservedStep& operator=(const ObservedStep&) = delete;

private:
    ObserverState& m_state;
    int m_frame;
};

using LoadStep = ObservedStep<EndLoadStep, AbandonLoadStep>;
using UnloadStep = ObservedStep<EndUnloadStep, AbandonUnloadStep>;

/// Runs `load` (a call of the record-taking LoadAddin) as one load step (ObservedStep::Run).
template <typename Load>
AddinResult ObservedLoad(ObserverState& state, const AddinInfo& info, const StepContext& context, Load&& load)
{
    if (!state.TakingTimes()) {
        return load();  // no frame, nothing to catch
    }
    return LoadStep(state, BeginLoadStep(state, info, context)).Run(load);
}

/// Runs `unload` (UnLoadAddin's work, or one UnInitializeAddin call) as one unload step.
template <typename Unload>
AddinResult ObservedUnload(ObserverState& state, const std::wstring& id, AddinUnloadKind kind, Unload&& unload)
{
    return UnloadStep(state, state.Observing() ? BeginUnloadStep(state, id, kind) : -1).Run(unload);
}

/// A batch's loading passes, for the observer: their sizes first, then i of N for every turn.
/// The sizes and the start are taken whether or not an observer is attached, so that one
/// attached during the batch hears the rest of it as it is.
class BatchProgress {
public:
    BatchProgress(ObserverState& state, const std::vector<const WStringMap<AddinInfo>::value_type*>& pendingAddins);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    /// Runs the passes, then tells the observer attached at that moment that the batch ended,
    /// also when an exception leaves them (not when the thread ends).
    template <typename Passes>
    void Run(Passes&& passes)
    {
        try {
            passes();
        } catch (...) {
            if (!IsForeignException()) {
                Finished();
            }
            throw;
        }
        Finished();
    }

    /// The next turn of the pass, numbered over both passes.
    StepContext Next(AddinLoadKind pass) { return StepContext{pass, nullptr, ++m_turn, m_count}; }

private:
    void Finished();

    ObserverState& m_state;
    AddinBatchInfo m_info;
    bool m_scoped = false;  // its scope was put on (an observer was attached as it began)
    int m_count = 0;
    int m_turn = 0;
    long long m_start = 0;
};

}  // namespace zant::detail
