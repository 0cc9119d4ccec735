// Loading an add-in's dependencies first, with cycles and missing dependencies warned about.
#include "zant/addin/AddinManager.h"

#include "AddinCode.h"
#include "EntryGuard.h"
#include "LoadProgress.h"
#include "ScopedId.h"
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
    const detail::EntryGuard inside(m_ownerThread, m_ownerOperation, detail::kLoadAddinDependencies);
    if (!inside) {
        return Refused;
    }
    const detail::CancellationHold hold(m_addinCodeCancellable);
    return LoadDependencies(info);
}

// One frame of this function and one of LoadRecord per link of a chain.
AddinResult AddinManager::LoadDependencies(const AddinInfo& info)
{
    // The ids whose dependency walk is under way, from the add-in where the load began down to
    // this one; one set for the process, empty between two outermost calls.
    static WStringSet resolvingAddinIds;

    const std::wstring id = info.GetId();
    const detail::ScopedId resolving(resolvingAddinIds, id);

    for (const std::wstring& dependency : info.GetDependencies()) {
        // The cycle test comes before the registry lookup.
        if (resolvingAddinIds.count(dependency) != 0) {
            WarnDependencyCycle(id);
            return NotLoaded;
        }
        AddinInfo* record = FindRecord(dependency);
        if (record == nullptr) {
            WarnMissingDependency(id, dependency);
            return NotLoaded;
        }
        // A dependency that fails to load does not end the walk.
        detail::ObservedLoad(*record, detail::StepContext::DependencyOf(id), [&] { return LoadRecord(*record); });
    }
    return Succeeded;
}

}  // namespace zant
