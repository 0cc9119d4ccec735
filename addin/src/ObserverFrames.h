// The load observer's open steps and scopes, and the contained call of the observer: shared by
// the observer's code (LoadObserver.cpp) and the diagnostics' (Diagnostics.cpp).
#pragma once

#include "LoadObserver.h"
#include "Warnings.h"

#include <chrono>
#include <deque>
#include <vector>

namespace zant::detail {

using ObserverClock = std::chrono::steady_clock;

// An open load step. Its own time is added up piece by piece, while nothing holds its clock:
// a nested step holds it from before the observer hears that step start to after it hears it
// end, every call of the observer holds it, and the step holds it itself before its start and
// after its end. Each piece is a difference of two readings of a steady clock, so the sum is
// never negative and, all pieces lying between the start and the end, never more than the
// wall time.
struct LoadFrame {
    AddinLoadStep step;
    IAddinLoadObserver* heardBy = nullptr;  // the observer told of the start; null: none was
    ObserverClock::time_point start;        // after the observer heard the start
    ObserverClock::time_point since;        // when the clock was last let go
    std::chrono::nanoseconds own{0};
    int holds = 1;                          // held until the start
    AddinLoadOutcome outcome;               // its cause and records gather here until its end
};

struct UnloadFrame {
    AddinUnloadStep step;  // its cause and records gather here until its end
    IAddinLoadObserver* heardBy = nullptr;
    ObserverClock::time_point start;
};

// One scope that records are attributed to, innermost last: a load or unload step with a frame,
// a batch or a discovery begun while an observer was attached.
struct ScopeEntry {
    AddinRecordScope kind = AddinRecordScope::None;
    int frame = -1;                       // Load, Unload: the frame's place among its kind's
    unsigned long long serial = 0;        // Load, Unload, Batch
    AddinBatchInfo* batch = nullptr;      // Batch: where its records go
    DiscoveryScope* discovery = nullptr;  // Discovery
};

// Open steps, innermost last; frames are closed in the reverse order of opening, exceptions
// included, since the steps are scope objects. A deque: an observer that loads from inside a
// call keeps its reference to the step it was given while frames come and go above it.
struct ObserverState::Frames {
    std::deque<LoadFrame> load;
    std::deque<UnloadFrame> unload;
    std::vector<ScopeEntry> scopes;
};

// The open steps, made when the first step is put on: a manager never observed has none.
inline ObserverState::Frames& FramesOf(ObserverState& state)
{
    if (state.frames == nullptr) {
        state.frames = std::make_unique<ObserverState::Frames>();
    }
    return *state.frames;
}

// Takes the scope entry of that kind and place off, with every entry above it (left by a scope
// that did not end in order), if it is there.
inline void PopScope(ObserverState& state, AddinRecordScope kind, int frame, const void* owner = nullptr) noexcept
{
    if (state.frames == nullptr) {
        return;
    }
    std::vector<ScopeEntry>& scopes = state.frames->scopes;
    for (std::size_t i = scopes.size(); i-- > 0;) {
        const ScopeEntry& entry = scopes[i];
        if (entry.kind == kind && entry.frame == frame &&
            (owner == nullptr || owner == entry.batch || owner == entry.discovery)) {
            scopes.resize(i);
            return;
        }
    }
}

inline void Hold(LoadFrame& frame) noexcept
{
    if (frame.holds++ == 0) {
        frame.own += ObserverClock::now() - frame.since;
    }
}

inline void LetGo(LoadFrame& frame) noexcept
{
    if (--frame.holds == 0) {
        frame.since = ObserverClock::now();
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

// Calls `observer` (the one attached now, of the kind the call needs), if any; what it throws
// becomes one warning (`function` names the operation for a row of "*"). A forced unwind (the
// observer ended its thread) passes untouched.
template <typename Observer, typename Call>
void TellObserver(ObserverState& state, Observer* observer, warnings::Warning warning, const char* function,
                  const wchar_t* callback, Call&& call)
{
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
            if (function != nullptr) {
                Warn(warning, function, {callback});
            } else {
                Warn(warning, {callback});
            }
        } catch (...) {
            if (IsForeignException()) {
                throw;
            }
            // A warning handler that throws while the observer's exception is contained: nothing
            // more can be reported.
        }
    }
}

// The load observer's calls.
template <typename Call>
void Tell(ObserverState& state, warnings::Warning warning, const wchar_t* callback, Call&& call)
{
    TellObserver(state, state.attached, warning, nullptr, callback, call);
}

}  // namespace zant::detail
