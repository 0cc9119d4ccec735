// Unloading one add-in, and uninitialising every loaded add-in dependencies first.
#include "zant/addin/AddinManager.h"

#include "AddinCode.h"
#include "EntryPoint.h"
#include "ManagerState.h"
#include "Warnings.h"
#include "zant/os/OsLayer.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace zant {

// The observer hears the unload of an add-in that has a table entry, from here to its result.
AddinResult AddinManager::UnLoadAddin(const std::wstring& id, std::wstring* reason)
{
    detail::ManagerState& state = *m_state;
    const detail::EntryGuard inside(state.owner, detail::kUnLoadAddin);
    if (!inside) {
        return Refused;  // no reason text: the warning gives it
    }
    const detail::CancellationHold hold(state.addinCodeCancellable);
    if (!state.observer.Observing() || m_addinModules.count(id) == 0) {
        return state.UnLoad(id, reason);
    }
    return detail::ObservedUnload(state.observer, id, AddinUnloadKind::UnLoad, [&] { return state.UnLoad(id, reason); });
}

namespace detail {

AddinResult ManagerState::UnLoad(const std::wstring& id, std::wstring* reason)
{
    WStringMap<ModuleHandle>& modules = m_manager.m_addinModules;
    const auto entry = modules.find(id);
    if (entry == modules.end()) {
        return NotLoaded;
    }
    // Only the add-in's own UnInitializeAddin entry or an AddinUnloading handler can ask again
    // while its unload is under way; following it would uninitialise the module without end.
    if (unloadingAddinIds.Contains(id)) {
        NoteUnloadCause(observer, id, AddinUnloadCause::AlreadyUnloading);
        detail::Warn(warnings::Warning::UnloadUnderWay, {id});
        return Refused;
    }
    if (!m_manager.MayUnload(id, reason)) {
        NoteUnloadCause(observer, id, AddinUnloadCause::Refused);
        return Refused;
    }
    const ModuleHandle module = entry->second;
    if (module == nullptr) {
        NoteUnloadCause(observer, id, AddinUnloadCause::NoHandle);
        detail::Warn(warnings::Warning::UnloadNoHandle, {id});
        return NotLoaded;
    }
    const detail::EntryPoint uninitialize = detail::FindEntryPoint(module, uninitializeEntrySymbol);
    if (uninitialize == nullptr) {
        NoteUnloadCause(observer, id, AddinUnloadCause::EntryMissing);
        detail::Warn(warnings::Warning::UnloadEntryMissing, {id, m_manager.m_uninitializeEntryName});
        return Failed;
    }

    // Built only when the event has a handler entry, and destroyed before the module is freed.
    std::optional<AddinEvenArgs> args;
    {
        // The marks name the table's key, which stays until the erase below, when they are gone.
        const std::wstring& marked = entry->first;
        const detail::ScopedIdUnderWay unloading(unloadingAddinIds, marked);
        {
            const detail::ScopedIdUnderWay uninitializing(uninitializingAddinIds, marked);
            const detail::JournalStep journal(crashGuard, id, AddinGuardStep::UnInitializeAddin, detail::kUnLoadAddin);
            std::wstring thrown;
            if (!detail::CallEntryPoint(uninitialize, addinCodeCancellable, thrown)) {
                // Whatever the add-in left half undone may still be reached through its module:
                // it stays loaded, in the table, and nobody is told it goes.
                NoteUnloadCause(observer, id, AddinUnloadCause::EntryThrew, thrown);
                detail::Warn(warnings::Warning::UnloadEntryThrew, {id, m_manager.m_uninitializeEntryName, thrown});
                return Failed;
            }
        }

        AddinEvent* event = ConcreteEvent();
        if (event == nullptr) {
            NoteUnloadCause(observer, id, AddinUnloadCause::EventMissing);
            detail::Warn(warnings::Warning::UnloadEventMissing);
            return Failed;
        }
        // The handlers run while the module is loaded and the add-in still in the table. The id
        // is copied once, straight into the arguments' holder, not into a temporary holder first;
        // with no handler entry at all nobody could read the arguments, and none are built.
        if (event->GetEntryCount() != 0) {
            const detail::JournalStep announcing(crashGuard, id, AddinGuardStep::AddinUnloadingEvent,
                                                 detail::kUnLoadAddin);
            args.emplace(AddinUnloading, any(), event);
            args->GetData() = id;
            {
                const detail::CallerCancellation handlers(addinCodeCancellable);
                event->Emit(&*args, [&id](std::size_t position, const char* what) {
                    detail::Warn(warnings::Warning::UnloadHandlerThrew,
                                 {id, std::to_wstring(position), detail::ThrownText(what)});
                });
            }
            // A handler may have left a value in the holder whose code lives in the module
            // about to be freed: dropped now, while that code is still mapped.
            args.reset();
        }

        bool freed = false;
        {
            // Freeing runs the module's static destructors: add-in code.
            const detail::JournalStep freeing(crashGuard, id, AddinGuardStep::FreeModule, detail::kUnLoadAddin);
            freed = os::CloseModule(module);
        }
        if (!freed) {
            NoteUnloadCause(observer, id, AddinUnloadCause::FreeFailed);
            detail::Warn(warnings::Warning::FreeFailed, {id});
            return Failed;
        }
    }
    // The entry found at the start is still this add-in's: while its unload is under way no
    // other call can unload it (614), and loads of others only add entries.
    modules.erase(entry);
    ++moduleTableChanges;
    return Succeeded;
}

// One visit per registered record, in the registry's order, made by one walk along the registry
// and the loaded-module table (they are ordered alike): the record by address (the registry
// never moves or removes one), its loaded-module entry and the walk's marks. A dependency is
// found by a search of the visits, so that no id is copied and no set of ids is kept.
struct UninitializeVisit {
    const WStringMap<AddinInfo>::value_type* record;
    WStringMap<ModuleHandle>::iterator module;  // the table's end when it was not loaded
    std::size_t moduleChanges;                  // the table's count of changes when `module` was found
    bool called = false;                        // its entry was called (whether or not it returned)
    bool walking = false;                       // its dependencies are being walked above this call
};

class UninitializeWalk {
public:
    std::vector<UninitializeVisit> visits;
    // Records registered by add-in code during the walk, met as dependencies; nodes never move.
    std::map<const AddinInfo*, UninitializeVisit> later;
    WStringSet* calledIds = nullptr;  // the caller's record of calls, when it keeps one

    // The manager's registry and loaded-module table, and the count of the table's changes.
    UninitializeWalk(const WStringMap<AddinInfo>& addins, WStringMap<ModuleHandle>& modules,
                     const std::size_t& moduleChanges)
        : m_addins(addins), m_modules(modules), m_moduleChanges(moduleChanges)
    {
        visits.reserve(addins.size());
        const Utf16Less less;
        auto module = modules.begin();
        for (const auto& record : addins) {
            while (module != modules.end() && less(module->first, record.first)) {
                ++module;
            }
            const bool loaded = module != modules.end() && !less(record.first, module->first);
            visits.push_back(UninitializeVisit{&record, loaded ? module : modules.end(), moduleChanges});
        }
    }

    // The visit of a registered id, or null when it is not registered.
    UninitializeVisit* Find(const std::wstring& id)
    {
        const Utf16Less less;
        const auto found = std::lower_bound(visits.begin(), visits.end(), id,
                                            [&less](const UninitializeVisit& visit, const std::wstring& key) {
                                                return less(visit.record->first, key);
                                            });
        if (found != visits.end() && !less(id, found->record->first)) {
            return &*found;
        }
        const auto record = m_addins.find(id);
        if (record == m_addins.end()) {
            return nullptr;
        }
        const auto made =
            later.emplace(&record->second, UninitializeVisit{&*record, m_modules.find(id), m_moduleChanges});
        return &made.first->second;
    }

    bool Called(const UninitializeVisit& visit) const
    {
        return calledIds != nullptr ? calledIds->count(visit.record->first) != 0 : visit.called;
    }

    // The visit's loaded-module entry, found again when add-in code or a warning handler may
    // have loaded or unloaded add-ins since it was found.
    WStringMap<ModuleHandle>::iterator Module(UninitializeVisit& visit) const
    {
        if (visit.moduleChanges != m_moduleChanges) {
            visit.module = m_modules.find(visit.record->first);
            visit.moduleChanges = m_moduleChanges;
        }
        return visit.module;
    }

private:
    const WStringMap<AddinInfo>& m_addins;
    WStringMap<ModuleHandle>& m_modules;
    const std::size_t& m_moduleChanges;
};

}  // namespace detail

void AddinManager::UninitializeAddins()
{
    detail::ManagerState& state = *m_state;
    const detail::EntryGuard inside(state.owner, detail::kUninitializeAddins);
    if (!inside) {
        return;
    }
    const detail::CancellationHold hold(state.addinCodeCancellable);
    // The registry as it stands now: add-ins registered by add-in code during the walk are not
    // visited, as with a copy of the ids (unless a visited add-in depends on one).
    detail::UninitializeWalk walk(m_addins, m_addinModules, state.moduleTableChanges);
    for (std::size_t index = 0; index < walk.visits.size(); ++index) {
        state.Uninitialize(walk.visits[index], walk);
    }
}

void AddinManager::UninitializeAddinImp(const std::wstring& id, WStringSet& uninitializedIds)
{
    detail::ManagerState& state = *m_state;
    const detail::EntryGuard inside(state.owner, detail::kUninitializeAddinImp);
    if (!inside) {
        return;
    }
    const detail::CancellationHold hold(state.addinCodeCancellable);
    detail::UninitializeWalk walk(m_addins, m_addinModules, state.moduleTableChanges);
    walk.calledIds = &uninitializedIds;
    if (detail::UninitializeVisit* visit = walk.Find(id)) {
        state.Uninitialize(*visit, walk);
    }
    // Not registered: it cannot be unloaded, and nothing is said.
}

namespace detail {

// A visit marked as walking is met again through a dependency cycle, which ends there; the walk
// further up calls that entry afterwards.
void ManagerState::Uninitialize(UninitializeVisit& visit, UninitializeWalk& walk)
{
    const WStringMap<ModuleHandle>& modules = m_manager.m_addinModules;
    const std::wstring& id = visit.record->first;
    const AddinInfo& info = visit.record->second;
    if (walk.Called(visit) || visit.walking) {
        return;
    }
    if (uninitializingAddinIds.Contains(id)) {
        // Called again from add-in code while this add-in's entry runs. An AddinUnloading
        // handler comes after the entry has returned and is not stopped here.
        detail::Warn(warnings::Warning::UninitializeUnderWay, {id});
        return;
    }
    // With the record in hand, "the add-in does not exist" (581) cannot arise here; it could not
    // before either, as CanBeUnLoad refuses an id without a record first.
    if (!MayUnloadRecord(info, id, nullptr, false) || walk.Module(visit) == modules.end()) {
        return;
    }

    if (!info.GetDependencies().empty()) {
        visit.walking = true;
        for (const std::wstring& dependency : info.GetDependencies()) {
            UninitializeVisit* found = walk.Find(dependency);
            if (found == nullptr) {
                visit.walking = false;
                detail::Warn(warnings::Warning::UninitializeDependencyMissing, {id, dependency});
                return;
            }
            Uninitialize(*found, walk);
        }
        visit.walking = false;
    }
    // The dependencies' entries may have unloaded this add-in.
    const auto entry = walk.Module(visit);
    const ModuleHandle module = entry == modules.end() ? nullptr : entry->second;
    if (module == nullptr) {
        detail::Warn(warnings::Warning::UninitializeNoHandle, {id});
        return;
    }
    const detail::EntryPoint uninitialize = detail::FindEntryPoint(module, uninitializeEntrySymbol);
    if (uninitialize == nullptr) {
        detail::Warn(warnings::Warning::UninitializeEntryMissing, {id, m_manager.m_uninitializeEntryName});
        return;
    }
    // While the entry runs, an unload of this add-in from its code is refused (614) and this
    // walk does not call the entry again (575).
    const detail::ScopedIdUnderWay unloading(unloadingAddinIds, id);
    const detail::ScopedIdUnderWay uninitializing(uninitializingAddinIds, id);
    // The observer hears the step end once the entry has returned (after the journal's step has
    // ended) or what it threw has been warned about, which belongs to the step.
    detail::ObservedUnload(observer, id, AddinUnloadKind::Uninitialize, [&] {
        std::wstring thrown;
        bool returned = false;
        {
            const detail::JournalStep journal(crashGuard, id, AddinGuardStep::UnInitializeAddin,
                                              detail::kUninitializeAddinImp);
            returned = detail::CallEntryPoint(uninitialize, addinCodeCancellable, thrown);
        }
        if (!returned) {
            NoteUnloadCause(observer, id, AddinUnloadCause::EntryThrew, thrown);
            detail::Warn(warnings::Warning::UninitializeEntryThrew, {id, m_manager.m_uninitializeEntryName, thrown});
        }
        return Succeeded;
    });
    // Called, whether or not it returned: each entry at most once per UninitializeAddins.
    visit.called = true;
    if (walk.calledIds != nullptr) {
        walk.calledIds->insert(id);
    }
}

}  // namespace detail
}  // namespace zant
