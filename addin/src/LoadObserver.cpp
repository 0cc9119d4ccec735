// The load progress observer: its attachment, the stack of open steps with their times, and the
// calls to it, each contained so that an observer that throws cannot stop a load.
#include "LoadObserver.h"

#include "ObserverFrames.h"
#include "Warnings.h"

#include <chrono>
#include <deque>

namespace zant::detail {

namespace {

// The warnings of an observer that threw, by the operation it was called from.
constexpr warnings::Warning kBatchObserverThrew = warnings::Warning::BatchObserverThrew;
constexpr warnings::Warning kLoadObserverThrew = warnings::Warning::LoadObserverThrew;
constexpr warnings::Warning kUnloadObserverThrew = warnings::Warning::UnloadObserverThrew;
constexpr warnings::Warning kUninitializeObserverThrew = warnings::Warning::UninitializeObserverThrew;

using Clock = ObserverClock;

// Takes the frame at `index` (the innermost) off, if it was put on, and lets go of its
// parent's clock, which the frame's step held from its beginning.
void PopLoadFrame(ObserverState& state, int index) noexcept
{
    if (state.frames == nullptr) {
        return;
    }
    std::deque<LoadFrame>& frames = state.frames->load;
    if (index < 0 || index > static_cast<int>(frames.size())) {
        return;
    }
    if (index < static_cast<int>(frames.size())) {
        PopScope(state, AddinRecordScope::Load, index);
    }
    frames.resize(static_cast<std::size_t>(index));
    state.takingTimes = index != 0 || state.attached != nullptr;
    if (index > 0) {
        LetGo(frames[index - 1]);
    }
}

void PopUnloadFrame(ObserverState& state, int index) noexcept
{
    if (state.frames == nullptr) {
        return;
    }
    std::deque<UnloadFrame>& frames = state.frames->unload;
    if (index >= 0 && index < static_cast<int>(frames.size())) {
        PopScope(state, AddinRecordScope::Unload, index);
        frames.resize(static_cast<std::size_t>(index));
    }
}

// Takes a frame off when the scope it guards is left before its work is done.
template <void (*Pop)(ObserverState&, int) noexcept>
struct PopUnlessKept {
    ObserverState& state;
    int index;
    bool kept = false;
    ~PopUnlessKept()
    {
        if (!kept) {
            Pop(state, index);
        }
    }
};

// The name a step reports: the registry's record's, empty for an id not registered.
std::wstring NameOf(const ObserverState& state, const std::wstring& id)
{
    const auto found = state.registry.find(id);
    return found == state.registry.end() ? std::wstring() : found->second.GetName();
}

}  // namespace

ObserverState::ObserverState(const WStringMap<AddinInfo>& addins, const WStringMap<ModuleHandle>& addinModules) noexcept
    : registry(addins), modules(addinModules)
{
}

ObserverState::~ObserverState() = default;

void AttachObserver(ObserverState& state, IAddinLoadObserver* observer, IAddinDiagnosticsObserver* diagnostics) noexcept
{
    state.attached = observer;
    state.diagnostics = diagnostics;
    state.takingTimes = observer != nullptr || (state.frames != nullptr && !state.frames->load.empty());
}

int BeginLoadStep(ObserverState& state, const AddinInfo& info, const StepContext& context)
{
    std::deque<LoadFrame>& frames = FramesOf(state).load;
    const int index = static_cast<int>(frames.size());
    if (index == 0) {
        state.framesBase = state.loadsUnderWay;
    }
    // The parent's clock stops first: making this frame is part of this step's whole. From here
    // every way out but the start takes the frame off (if it was put on) and lets go again.
    if (index > 0) {
        Hold(frames.back());
    }
    PopUnlessKept<PopLoadFrame> pop{state, index};
    LoadFrame frame;
    frame.step.id = info.GetId();
    frame.step.name = info.GetName();
    frame.step.kind = context.kind;
    if (context.dependant != nullptr) {
        frame.step.dependant = *context.dependant;
    }
    frame.step.index = context.index;
    frame.step.count = context.count;
    frame.step.attempt = context.attempt;
    frame.step.depth = state.framesBase + index;
    frame.step.alreadyLoaded = state.modules.find(frame.step.id) != state.modules.end();
    frame.step.serial = ++state.serials;
    frame.heardBy = state.attached;
    frames.push_back(std::move(frame));
    FramesOf(state).scopes.push_back({AddinRecordScope::Load, index, frames[index].step.serial});
    state.takingTimes = true;
    Tell(state, kLoadObserverThrew, L"OnLoadStarting",
         [&](IAddinLoadObserver& observer) { observer.OnLoadStarting(frames[index].step); });
    LoadFrame& open = frames[index];
    open.start = Clock::now();
    open.since = open.start;
    open.holds = 0;
    pop.kept = true;
    return index;
}

void EndLoadStep(ObserverState& state, int frame, AddinResult result)
{
    if (state.frames == nullptr || frame < 0 || frame >= static_cast<int>(state.frames->load.size())) {
        return;
    }
    std::deque<LoadFrame>& frames = state.frames->load;
    const PopUnlessKept<PopLoadFrame> pop{state, frame};  // taken off on the way out, whether the observer's call returns or not
    LoadFrame& open = frames[frame];
    const Clock::time_point end = Clock::now();
    if (open.holds++ == 0) {
        open.own += end - open.since;
    }
    // Its cause and records gathered in the frame; the step's scope ends here, so that what the
    // observer's call does is not this step's.
    PopScope(state, AddinRecordScope::Load, frame);
    AddinLoadOutcome& outcome = open.outcome;
    outcome.result = result;
    outcome.wallTime = end - open.start;
    outcome.ownTime = open.own;
    // Only the observer that heard the start hears the end: an observer attached meanwhile
    // does not hear the end of a step it never heard begin.
    if (open.heardBy != nullptr && open.heardBy == state.attached) {
        Tell(state, kLoadObserverThrew, L"OnLoadFinished",
             [&](IAddinLoadObserver& observer) { observer.OnLoadFinished(open.step, outcome); });
    }
}

void AbandonLoadStep(ObserverState& state, int frame) noexcept
{
    PopLoadFrame(state, frame);
}

int BeginUnloadStep(ObserverState& state, const std::wstring& id, AddinUnloadKind kind)
{
    std::deque<UnloadFrame>& frames = FramesOf(state).unload;
    const int index = static_cast<int>(frames.size());
    PopUnlessKept<PopUnloadFrame> pop{state, index};
    UnloadFrame frame;
    frame.step.id = id;
    frame.step.name = NameOf(state, id);
    frame.step.kind = kind;
    frame.step.serial = ++state.serials;
    frame.heardBy = state.attached;
    frames.push_back(std::move(frame));
    FramesOf(state).scopes.push_back({AddinRecordScope::Unload, index, frames[index].step.serial});
    const bool unload = kind == AddinUnloadKind::UnLoad;
    Tell(state, unload ? kUnloadObserverThrew : kUninitializeObserverThrew, L"OnUnloadStarting",
         [&](IAddinLoadObserver& observer) { observer.OnUnloadStarting(frames[index].step); });
    frames[index].start = Clock::now();
    pop.kept = true;
    return index;
}

void EndUnloadStep(ObserverState& state, int frame, AddinResult result)
{
    if (state.frames == nullptr || frame < 0 || frame >= static_cast<int>(state.frames->unload.size())) {
        return;
    }
    const std::deque<UnloadFrame>& frames = state.frames->unload;
    const PopUnlessKept<PopUnloadFrame> pop{state, frame};  // as for a load step
    PopScope(state, AddinRecordScope::Unload, frame);
    const UnloadFrame& open = frames[frame];
    const std::chrono::nanoseconds wall = Clock::now() - open.start;
    const bool unload = open.step.kind == AddinUnloadKind::UnLoad;
    if (open.heardBy != nullptr && open.heardBy == state.attached) {
        Tell(state, unload ? kUnloadObserverThrew : kUninitializeObserverThrew, L"OnUnloadFinished",
             [&](IAddinLoadObserver& observer) { observer.OnUnloadFinished(open.step, result, wall); });
    }
}

void AbandonUnloadStep(ObserverState& state, int frame) noexcept
{
    PopUnloadFrame(state, frame);
}

BatchProgress::BatchProgress(ObserverState& state,
                             const std::vector<const WStringMap<AddinInfo>::value_type*>& pendingAddins)
    : m_state(state)
{
    // The passes' candidates as the passes will take them: the intrinsic ones (a record is
    // intrinsic exactly when its id is in the intrinsic set), then the start-up ones that are
    // not intrinsic. Counted with or without an observer: one attached during the batch hears
    // its true size.
    for (const auto* candidate : pendingAddins) {
        if (candidate->second.IsIntrinsic()) {
            ++m_info.intrinsicCount;
        } else if (candidate->second.IsLoadAtStartUp()) {
            ++m_info.startUpCount;
        }
    }
    m_count = m_info.intrinsicCount + m_info.startUpCount;
    if (m_state.Observing()) {
        m_info.serial = ++m_state.serials;
        FramesOf(m_state).scopes.push_back({AddinRecordScope::Batch, -1, m_info.serial, &m_info});
        m_scoped = true;
        Tell(m_state, kBatchObserverThrew, L"OnBatchStarting",
             [&](IAddinLoadObserver& observer) { observer.OnBatchStarting(m_info); });
    }
    m_start = Clock::now().time_since_epoch().count();
}

BatchProgress::~BatchProgress()
{
    if (m_scoped) {
        PopScope(m_state, AddinRecordScope::Batch, -1, &m_info);
    }
}

void BatchProgress::Finished()
{
    if (m_scoped) {
        PopScope(m_state, AddinRecordScope::Batch, -1, &m_info);
        m_scoped = false;
    }
    const std::chrono::nanoseconds wall = Clock::now() - Clock::time_point(Clock::duration(m_start));
    Tell(m_state, kBatchObserverThrew, L"OnBatchFinished",
         [&](IAddinLoadObserver& observer) { observer.OnBatchFinished(m_info, wall); });
}

}  // namespace zant::detail
