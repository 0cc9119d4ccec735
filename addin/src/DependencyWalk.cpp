// Loading an add-in's dependencies first, with cycles and missing dependencies warned about.
#include "zant/addin/AddinManager.h"

#include "AddinCode.h"
#include "ManagerState.h"
#include "Warnings.h"

namespace zant {
namespace {

// The texts are built in frames of their own, so that their temporaries do not weigh on every
// link of a chain.
[[gnu::noinline]] void WarnDependencyCycle(const std::wstring& id)
{
    detail::Warn(warnings::Warning::DependencyCycle, {id});
}

[[gnu::noinline]] void WarnMissingDependency(const std::wstring& id, const std::wstring& dependency)
{
    detail::Warn(warnings::Warning::DependencyMissing, {id, dependency});
}

}  // namespace

AddinResult AddinManager::LoadAddinDependencies(const AddinInfo& info)
{
    const detail::EntryGuard inside(m_state->owner, detail::kLoadAddinDependencies);
    if (!inside) {
        return Refused;
    }
    const detail::CancellationHold hold(m_state->addinCodeCancellable);
    return LoadDependencies(info);
}

// One frame of this function and one of LoadRecord per link of a chain.
AddinResult AddinManager::LoadDependencies(const AddinInfo& info)
{
    detail::ManagerState& state = *m_state;
    const std::wstring id = info.GetId();
    const detail::ScopedId resolving(state.resolvingAddinIds, id);

    for (const std::wstring& dependency : info.GetDependencies()) {
        // The cycle test comes before the registry lookup.
        if (state.resolvingAddinIds.count(dependency) != 0) {
            detail::NoteLoadCause(state.observer, id, AddinLoadCause::DependencyCycle, {}, &dependency);
            WarnDependencyCycle(id);
            return NotLoaded;
        }
        AddinInfo* record = FindRecord(dependency);
        if (record == nullptr) {
            detail::NoteLoadCause(state.observer, id, AddinLoadCause::DependencyMissing, {}, &dependency);
            WarnMissingDependency(id, dependency);
            return NotLoaded;
        }
        // A dependency that fails to load does not end the walk.
        if (detail::ObservedLoad(state.observer, *record, detail::StepContext::DependencyOf(id),
                                 [&] { return LoadRecord(*record); }) != Succeeded) {
            detail::NoteLoadCause(state.observer, id, AddinLoadCause::DependencyFailed, {}, &dependency);
        }
    }
    return Succeeded;
}

}  // namespace zant
