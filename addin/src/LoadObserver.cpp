// The load progress observer: its attachment, the stack of open steps with their times, and the
// calls to it, each contained so that an observer that throws cannot stop a load.
#include "LoadObserver.h"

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

using Clock = std::chrono::steady_clock;

// An open load step. Its own time is added up piece by piece, while nothing holds its clock:
// a nested step holds it from before the observer hears that step start to after it hears it
// end, every call of the observer holds it, and the step holds it itself before its start and
// after its end. Each piece is a difference of two readings of a steady clock, so the sum is
// never negative and, all pieces lying between the start and the end, never more than the
// wall time.
struct LoadFrame {
    AddinLoadStep step;
    IAddinLoadObserver* heardBy = nullptr;  // the observer told of the start; null: none was
    Clock::time_point start;                // after the observer heard the start
    Clock::time_point since;                // when the clock was last let go
    std::chrono::nanoseconds own{0};
    int holds = 1;                          // held until the start
};

struct UnloadFrame {
    AddinUnloadStep step;
    IAddinLoadObserver* heardBy = nullptr;
    Clock::time_point start;
};

}  // namespace

// Open steps, innermost last; frames are closed in the reverse order of opening, exceptions
// included, since the steps are scope objects. A deque: an observer that loads from inside a
// call keeps its reference to the step it was given while frames come and go above it.
struct ObserverState::Frames {
    std::deque<LoadFrame> load;
    std::deque<UnloadFrame> unload;
};

namespace {

// The open steps, made when the first step is put on: a manager never observed has none.
ObserverState::Frames& FramesOf(ObserverState& state)
{
    if (state.frames == nullptr) {
        state.frames = std::make_unique<ObserverState::Frames>();
    }
    return *state.frames;
}

void Hold(LoadFrame& frame) noexcept
{
    if (frame.holds++ == 0) {
        frame.own += Clock::now() - frame.since;
    }
}

void LetGo(LoadFrame& frame) noexcept
{
    if (--frame.holds == 0) {
        frame.since = Clock::now();
    }
}

// Holds the innermost open load step's clock for its life: nothing the observer does in a call
// is that step's own time.
class HeldClock {
public:
    explicit HeldClock(ObserverState& state) noexcept
        : m_frames(state.frames.get()), m_index(m_frames == nullptr ? -1 : static_cast<int>(m_frames->load.size()) - 1)
    {
        if (m_index >= 0) {
            Hold(m_frames->load[m_index]);
        }
    }
    ~HeldClock()
    {
        if (m_index >= 0 && m_index < static_cast<int>(m_frames->load.size())) {
            LetGo(m_frames->load[m_index]);
        }
    }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;

private:
    ObserverState::Frames* m_frames;  // made before any frame, never unmade while the state lives
    int m_index;
};

// Calls the observer attached now, if any; what it throws becomes one warning. A forced unwind
// (the observer ended its thread) passes untouched.
template <typename Call>
void Tell(ObserverState& state, warnings::Warning warning, const wchar_t* callback, Call&& call)
{
    IAddinLoadObserver* observer = state.attached;
    if (observer == nullptr) {
        return;
    }
    const HeldClock held(state);
    try {
        call(*observer);
    } catch (...) {
        if (IsForeignException()) {
            throw;
        }
        try {
            Warn(warning, {callback});
        } catch (...) {
            if (IsForeignException()) {
                throw;
            }
            // A warning handler that throws while the observer's exception is contained: nothing
            // more can be reported.
        }
    }
}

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

void AttachObserver(ObserverState& state, IAddinLoadObserver* observer) noexcept
{
    state.attached = observer;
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
    frame.heardBy = state.attached;
    frames.push_back(std::move(frame));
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
    AddinLoadOutcome outcome;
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
    frame.heardBy = state.attached;
    frames.push_back(std::move(frame));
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
        Tell(m_state, kBatchObserverThrew, L"OnBatchStarting",
             [&](IAddinLoadObserver& observer) { observer.OnBatchStarting(m_info); });
    }
    m_start = Clock::now().time_since_epoch().count();
}

void BatchProgress::Finished()
{
    const std::chrono::nanoseconds wall = Clock::now() - Clock::time_point(Clock::duration(m_start));
    Tell(m_state, kBatchObserverThrew, L"OnBatchFinished",
         [&](IAddinLoadObserver& observer) { observer.OnBatchFinished(m_info, wall); });
}

}  // namespace zant::detail
