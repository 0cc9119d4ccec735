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

namespace {

// The warnings of an observer that threw, by the operation it was called from.
constexpr warnings::Warning kBatchObserverThrew = warnings::Warning::BatchObserverThrew;
constexpr warnings::Warning kLoadObserverThrew = warnings::Warning::LoadObserverThrew;
constexpr warnings::Warning kUnloadObserverThrew = warnings::Warning::UnloadObserverThrew;
constexpr warnings::Warning kUninitializeObserverThrew = warnings::Warning::UninitializeObserverThrew;

using Clock = std::chrono::steady_clock;

struct LoadFrame {
    AddinLoadStep step;
    Clock::time_point start;       // after the observer heard the start
    Clock::time_point spanStart;   // before it did: the span a parent does not count as its own
    std::chrono::nanoseconds nested{0};
};

struct UnloadFrame {
    AddinUnloadStep step;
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

// Calls the observer attached now, if any; what it throws becomes one warning.
template <typename Call>
void Tell(warnings::Warning warning, const wchar_t* callback, Call&& call) noexcept
{
    IAddinLoadObserver* observer = g_loadObserver;
    if (observer == nullptr) {
        return;
    }
    try {
        call(*observer);
    } catch (...) {
        try {
            Warn(warning, {callback});
        } catch (...) {
            // A warning handler that throws while the observer's exception is contained: nothing
            // more can be reported.
        }
    }
}

std::wstring NameOf(const std::wstring& id)
{
    const AddinInfo* info = static_cast<AddinManager*>(AddinManager::GetInstance())->FindAddin(id);
    return info == nullptr ? std::wstring() : info->GetName();
}

}  // namespace

int BeginLoadStep(const AddinInfo& info, const StepContext& context)
{
    std::deque<LoadFrame>& frames = LoadFrames();
    LoadFrame frame;
    frame.spanStart = Clock::now();
    frame.step.id = info.GetId();
    frame.step.name = info.GetName();
    frame.step.kind = context.kind;
    if (context.dependant != nullptr) {
        frame.step.dependant = *context.dependant;
    }
    frame.step.index = context.index;
    frame.step.count = context.count;
    frame.step.attempt = context.attempt;
    frame.step.depth = static_cast<int>(frames.size());
    frame.step.alreadyLoaded = AddinManager::GetInstance()->IsAddinLoaded(frame.step.id);
    frames.push_back(std::move(frame));
    const int index = static_cast<int>(frames.size()) - 1;
    Tell(kLoadObserverThrew, L"OnLoadStarting",
         [&](IAddinLoadObserver& observer) { observer.OnLoadStarting(frames[index].step); });
    frames[index].start = Clock::now();
    return index;
}

void EndLoadStep(int frame, AddinResult result) noexcept
{
    std::deque<LoadFrame>& frames = LoadFrames();
    if (frame >= static_cast<int>(frames.size())) {
        return;
    }
    LoadFrame& open = frames[frame];
    AddinLoadOutcome outcome;
    outcome.result = result;
    outcome.wallTime = Clock::now() - open.start;
    outcome.ownTime = outcome.wallTime - open.nested;
    Tell(kLoadObserverThrew, L"OnLoadFinished",
         [&](IAddinLoadObserver& observer) { observer.OnLoadFinished(open.step, outcome); });
    if (frame > 0) {
        frames[frame - 1].nested += Clock::now() - open.spanStart;
    }
    frames.resize(frame);
}

int BeginUnloadStep(const std::wstring& id, AddinUnloadKind kind)
{
    std::deque<UnloadFrame>& frames = UnloadFrames();
    UnloadFrame frame;
    frame.step.id = id;
    frame.step.name = NameOf(id);
    frame.step.kind = kind;
    frames.push_back(std::move(frame));
    const int index = static_cast<int>(frames.size()) - 1;
    const bool unload = kind == AddinUnloadKind::UnLoad;
    Tell(unload ? kUnloadObserverThrew : kUninitializeObserverThrew,
         L"OnUnloadStarting", [&](IAddinLoadObserver& observer) { observer.OnUnloadStarting(frames[index].step); });
    frames[index].start = Clock::now();
    return index;
}

void EndUnloadStep(int frame, AddinResult result) noexcept
{
    std::deque<UnloadFrame>& frames = UnloadFrames();
    if (frame >= static_cast<int>(frames.size())) {
        return;
    }
    const UnloadFrame& open = frames[frame];
    const std::chrono::nanoseconds wall = Clock::now() - open.start;
    const bool unload = open.step.kind == AddinUnloadKind::UnLoad;
    Tell(unload ? kUnloadObserverThrew : kUninitializeObserverThrew,
         L"OnUnloadFinished", [&](IAddinLoadObserver& observer) { observer.OnUnloadFinished(open.step, result, wall); });
    frames.resize(frame);
}

BatchProgress::BatchProgress(const std::vector<const WStringMap<AddinInfo>::value_type*>& pendingAddins, const WStringSet& intrinsicIds)
    : m_outer(g_batch)
{
    g_batch = this;
    if (!Observing()) {
        return;
    }
    // The passes' candidates as the passes will take them: the intrinsic ids that are pending,
    // then the pending start-up add-ins that are not intrinsic.
    for (const auto* candidate : pendingAddins) {
        if (intrinsicIds.count(candidate->first) != 0) {
            ++m_info.intrinsicCount;
        } else if (candidate->second.IsLoadAtStartUp()) {
            ++m_info.startUpCount;
        }
    }
    m_count = m_info.intrinsicCount + m_info.startUpCount;
    m_observed = true;
    Tell(kBatchObserverThrew, L"OnBatchStarting",
         [&](IAddinLoadObserver& observer) { observer.OnBatchStarting(m_info); });
    m_start = Clock::now().time_since_epoch().count();
}

BatchProgress::~BatchProgress()
{
    g_batch = m_outer;
    if (m_observed) {
        const std::chrono::nanoseconds wall = Clock::now() - Clock::time_point(Clock::duration(m_start));
        Tell(kBatchObserverThrew, L"OnBatchFinished",
             [&](IAddinLoadObserver& observer) { observer.OnBatchFinished(m_info, wall); });
    }
}

bool BatchProgress::PassOver(const AddinInfo& info, const StepContext& turn)
{
    if (!IsDisabled(info.GetId())) {
        return false;
    }
    LoadStep step(info, turn);
    PassOverDisabled(info.GetId(), kLineBatchDisabled, kLoadAddins);
    step.Finished(NotLoaded);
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
    }
}

IAddinLoadObserver* AddinManager::GetLoadObserver()
{
    const detail::HostCall inside(detail::kGetLoadObserver);
    return inside ? detail::g_loadObserver : nullptr;
}

}  // namespace zant
