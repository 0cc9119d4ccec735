// The load observer's hooks in the manager's loading and unloading code: inline tests that cost
// one pointer comparison when no observer is attached, the work itself out of line.
#pragma once

#include "zant/addin/AddinLoadObserver.h"
#include "zant/addin/AddinManager.h"

#include <exception>
#include <string>

namespace zant::detail {

/// The attached observer, or null (AddinManager::SetLoadObserver).
extern IAddinLoadObserver* g_loadObserver;

inline bool Observing() noexcept
{
    return g_loadObserver != nullptr;
}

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
int BeginLoadStep(const AddinInfo& info, const StepContext& context);
void EndLoadStep(int frame, AddinResult result) noexcept;
int BeginUnloadStep(const std::wstring& id, AddinUnloadKind kind);
void EndUnloadStep(int frame, AddinResult result) noexcept;

/// One load step for the observer, from construction to Finished. Left by an exception from
/// add-in code, it ends as Failed.
class LoadStep {
public:
    LoadStep(const AddinInfo& info, const StepContext& context) : m_frame(Observing() ? BeginLoadStep(info, context) : -1) {}
    ~LoadStep()
    {
        if (m_frame >= 0) {
            EndLoadStep(m_frame, Failed);
        }
    }
    AddinResult Finished(AddinResult result)
    {
        if (m_frame >= 0) {
            EndLoadStep(m_frame, result);
            m_frame = -1;
        }
        return result;
    }
    LoadStep(const LoadStep&) = delete;
    LoadStep& operator=(const LoadStep&) = delete;

private:
    int m_frame;
};

/// Runs `load` (a call of the record-taking LoadAddin) as one step; its result unchanged.
template <typename Load>
AddinResult ObservedLoad(const AddinInfo& info, const StepContext& context, Load&& load)
{
    LoadStep step(info, context);
    return step.Finished(load());
}

/// One unload step for the observer. Without Finished it ends, when its scope does, as
/// Succeeded, or as Failed when an exception from add-in code leaves it.
class UnloadStep {
public:
    UnloadStep(const std::wstring& id, AddinUnloadKind kind)
        : m_frame(Observing() ? BeginUnloadStep(id, kind) : -1), m_exceptions(std::uncaught_exceptions())
    {
    }
    ~UnloadStep()
    {
        if (m_frame >= 0) {
            EndUnloadStep(m_frame, std::uncaught_exceptions() > m_exceptions ? Failed : Succeeded);
        }
    }
    AddinResult Finished(AddinResult result)
    {
        if (m_frame >= 0) {
            EndUnloadStep(m_frame, result);
            m_frame = -1;
        }
        return result;
    }
    UnloadStep(const UnloadStep&) = delete;
    UnloadStep& operator=(const UnloadStep&) = delete;

private:
    int m_frame;
    int m_exceptions;
};

/// A batch's loading passes, for the observer (their sizes first, then i of N for every turn)
/// and for the disabled list (each disabled add-in warned about once in the batch).
class BatchProgress {
public:
    BatchProgress(const std::vector<const WStringMap<AddinInfo>::value_type*>& pendingAddins, const WStringSet& intrinsicIds);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    /// The next turn of the pass, numbered over both passes.
    StepContext Next(AddinLoadKind pass) { return StepContext{pass, nullptr, ++m_turn, m_count}; }

    /// True for a disabled add-in, whose turn is then a step that ends NotLoaded, with its
    /// warning unless the batch gave it already: the pass goes on without trying it.
    bool PassOver(const AddinInfo& info, const StepContext& turn);

    /// The disabled ids this batch has warned about; null when no batch is under way.
    static WStringSet* Reported() noexcept;

private:
    AddinBatchInfo m_info;
    int m_count = 0;
    int m_turn = 0;
    long long m_start = 0;
    bool m_observed = false;
    BatchProgress* m_outer;
    WStringSet m_reported;
};

}  // namespace zant::detail
