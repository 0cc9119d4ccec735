// The load progress observer: its attachment, the stack of open steps with their times, and the
// calls to it, each contained so that an observer that throws cannot stop a load.
#include "LoadProgress.h"

#include "CrashGuard.h"
#include "HostCall.h"
#include "Warnings.h"

#include <chrono>
#include <deque>

namespace zant {
namespace detail {

IAddinLoadObserver* g_loadObserver = nullptr;
bool g_takingTimes = false;
int g_loadsUnderWay = 0;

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

// Open steps, innermost last; frames are closed in the reverse order of opening, exceptions
// included, since the steps are scope objects. A deque: an observer that loads from inside a
// call keeps its reference to the step it was given while frames come and go above it.
std::deque<LoadFrame>& LoadFrames()
{
    static std::deque<LoadFrame> frames;
    return frames;
}

std::deque<UnloadFrame>& UnloadFrames()
{
    static std::deque<UnloadFrame> frames;
    return frames;
}

BatchProgress* g_batch = nullptr;

// The steps under way that enclose the outermost frame, none of which has one (see
// LoadUnderWay): taken when the first frame is put on, so a frame's depth is this and its place.
int g_framesBase = 0;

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
    HeldClock() noexcept : m_index(static_cast<int>(LoadFrames().size()) - 1)
    {
        if (m_index >= 0) {
            Hold(LoadFrames()[m_index]);
        }
    }
    ~HeldClock()
    {
        std::deque<LoadFrame>& frames = LoadFrames();
        if (m_index >= 0 && m_index < static_cast<int>(frames.size())) {
            LetGo(frames[m_index]);
        }
    }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;

private:
    int m_index;
};

// Calls the observer attached now, if any; what it throws becomes one warning. A forced unwind
// (the observer ended its thread) passes untouched.
template <typename Call>
void Tell(warnings::Warning warning, const wchar_t* callback, Call&& call)
{
    IAddinLoadObserver* observer = g_loadObserver;
    if (observer == nullptr) {
        return;
    }
    const HeldClock held;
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
void PopLoadFrame(int index) noexcept
{
    std::deque<LoadFrame>& frames = LoadFrames();
    if (index < 0 || index > static_cast<int>(frames.size())) {
        return;
    }
    frames.resize(static_cast<std::size_t>(index));
    g_takingTimes = index != 0 || g_loadObserver != nullptr;
    if (index > 0) {
        LetGo(frames[index - 1]);
    }
}

void PopUnloadFrame(int index) noexcept
{
    std::deque<UnloadFrame>& frames = UnloadFrames();
    if (index >= 0 && index < static_cast<int>(frames.size())) {
        frames.resize(static_cast<std::size_t>(index));
    }
}

// Takes a frame off when the scope it guards is left before its work is done.
template <void (*Pop)(int) noexcept>
struct PopUnlessKept {
    int index;
    bool kept = false;
    ~PopUnlessKept()
    {
        if (!kept) {
            Pop(index);
        }
    }
};

std::wstring NameOf(const std::wstring& id)
{
    const AddinInfo* info = static_cast<AddinManager*>(AddinManager::GetInstance())->FindAddin(id);
    return info == nullptr ? std::wstring() : info->GetName();
}

}  // namespace

int BeginLoadStep(const AddinInfo& info, const StepContext& context)
{
    std::deque<LoadFrame>& frames = LoadFrames();
    const int index = static_cast<int>(frames.size());
    if (index == 0) {
        g_framesBase = g_loadsUnderWay;
    }
    // The parent's clock stops first: making this frame is part of this step's whole. From here
    // every way out but the start takes the frame off (if it was put on) and lets go again.
    if (index > 0) {
        Hold(frames.back());
    }
    PopUnlessKept<PopLoadFrame> pop{index};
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
    frame.step.depth = g_framesBase + index;
    frame.step.alreadyLoaded = AddinManager::GetInstance()->IsAddinLoaded(frame.step.id);
    frame.heardBy = g_loadObserver;
    frames.push_back(std::move(frame));
    g_takingTimes = true;
    Tell(kLoadObserverThrew, L"OnLoadStarting",
         [&](IAddinLoadObserver& observer) { observer.OnLoadStarting(frames[index].step); });
    LoadFrame& open = frames[index];
    open.start = Clock::now();
    open.since = open.start;
    open.holds = 0;
    pop.kept = true;
    return index;
}

void EndLoadStep(int frame, AddinResult result)
{
    std::deque<LoadFrame>& frames = LoadFrames();
    if (frame < 0 || frame >= static_cast<int>(frames.size())) {
        return;
    }
    const PopUnlessKept<PopLoadFrame> pop{frame};  // taken off on the way out, whether the observer's call returns or not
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
    if (open.heardBy != nullptr && open.heardBy == g_loadObserver) {
        Tell(kLoadObserverThrew, L"OnLoadFinished",
             [&](IAddinLoadObserver& observer) { observer.OnLoadFinished(open.step, outcome); });
    }
}

void AbandonLoadStep(int frame) noexcept
{
    PopLoadFrame(frame);
}

int BeginUnloadStep(const std::wstring& id, AddinUnloadKind kind)
{
    std::deque<UnloadFrame>& frames = UnloadFrames();
    const int index = static_cast<int>(frames.size());
    PopUnlessKept<PopUnloadFrame> pop{index};
    UnloadFrame frame;
    frame.step.id = id;
    frame.step.name = NameOf(id);
    frame.step.kind = kind;
    frame.heardBy = g_loadObserver;
    frames.push_back(std::move(frame));
    const bool unload = kind == AddinUnloadKind::UnLoad;
    Tell(unload ? kUnloadObserverThrew : kUninitializeObserverThrew, L"OnUnloadStarting",
         [&](IAddinLoadObserver& observer) { observer.OnUnloadStarting(frames[index].step); });
    frames[index].start = Clock::now();
    pop.kept = true;
    return index;
}

void EndUnloadStep(int frame, AddinResult result)
{
    std::deque<UnloadFrame>& frames = UnloadFrames();
    if (frame < 0 || frame >= static_cast<int>(frames.size())) {
        return;
    }
    const PopUnlessKept<PopUnloadFrame> pop{frame};  // as for a load step
    const UnloadFrame& open = frames[frame];
    const std::chrono::nanoseconds wall = Clock::now() - open.start;
    const bool unload = open.step.kind == AddinUnloadKind::UnLoad;
    if (open.heardBy != nullptr && open.heardBy == g_loadObserver) {
        Tell(unload ? kUnloadObserverThrew : kUninitializeObserverThrew, L"OnUnloadFinished",
             [&](IAddinLoadObserver& observer) { observer.OnUnloadFinished(open.step, result, wall); });
    }
}

void AbandonUnloadStep(int frame) noexcept
{
    PopUnloadFrame(frame);
}

BatchProgress::BatchProgress(const std::vector<const WStringMap<AddinInfo>::value_type*>& pendingAddins)
    : m_outer(g_batch)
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
    g_batch = this;
    if (Observing()) {
        Tell(kBatchObserverThrew, L"OnBatchStarting",
             [&](IAddinLoadObserver& observer) { observer.OnBatchStarting(m_info); });
    }
    m_start = Clock::now().time_since_epoch().count();
}

BatchProgress::~BatchProgress()
{
    g_batch = m_outer;
}

void BatchProgress::Finished()
{
    const std::chrono::nanoseconds wall = Clock::now() - Clock::time_point(Clock::duration(m_start));
    Tell(kBatchObserverThrew, L"OnBatchFinished",
         [&](IAddinLoadObserver& observer) { observer.OnBatchFinished(m_info, wall); });
}

bool BatchProgress::PassOver(const AddinInfo& info, const StepContext& turn)
{
    if (!IsDisabled(info.GetId())) {
        return false;
    }
    ObservedLoad(info, turn, [&] {
        const LoadUnderWay underWay;  // the warning's handler runs inside the step
        PassOverDisabled(info.GetId(), kLineBatchDisabled, kLoadAddins);
        return NotLoaded;
    });
    return true;
}

WStringSet* BatchProgress::Reported() noexcept
{
    return g_batch == nullptr ? nullptr : &g_batch->m_reported;
}

}  // namespace detail

void AddinManager::SetLoadObserver(IAddinLoadObserver* observer)
{
    if (const detail::HostCall inside(detail::kSetLoadObserver); inside) {
        detail::g_loadObserver = observer;
        detail::g_takingTimes = observer != nullptr || !detail::LoadFrames().empty();
    }
}

IAddinLoadObserver* AddinManager::GetLoadObserver()
{
    const detail::HostCall inside(detail::kGetLoadObserver);
    return inside ? detail::g_loadObserver : nullptr;
}

}  // namespace zant
