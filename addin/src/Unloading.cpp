// Unloading one add-in, and uninitialising every loaded add-in dependencies first.
#include "zant/addin/AddinManager.h"

#include "AddinCode.h"
#include "CrashGuard.h"
#include "EntryGuard.h"
#include "EntryPoint.h"
#include "LoadProgress.h"
#include "ScopedId.h"
#include "Warnings.h"
#include "zant/os/OsLayer.h"

#include <unordered_set>
#include <vector>

namespace zant {
namespace {

constexpr int kLineImpDependencyMissing = 587;
constexpr int kLineImpNoHandle = 593;
constexpr int kLineImpEntryMissing = 599;
constexpr int kLineImpEntryThrew = 601;
constexpr int kLineUnloadUnderWay = 614;
constexpr int kLineImpUnderWay = 575;
constexpr int kLineNoHandle = 618;
constexpr int kLineEntryMissing = 624;
constexpr int kLineEntryThrew = 626;
constexpr int kLineEventMissing = 629;
constexpr int kLineHandlerThrew = 631;
constexpr int kLineFreeFailed = 635;

constexpr const wchar_t kAddinMissing[] = L"的插件Addin不存在";   // ... the add-in does not exist
constexpr const wchar_t kUnloadAddin[] = L"卸载插件";              // unloading the add-in ...
constexpr const wchar_t kFailed[] = L"失败";                       // ... failed
constexpr const wchar_t kUnloadAnnouncement[] = L"的卸载通知";  // ... the announcement that ... is being unloaded
constexpr const wchar_t kUnloadUnderWay[] = L"正在卸载，不能在卸载过程中再次卸载";  // ... is being unloaded; it cannot be unloaded again meanwhile

}  // namespace

// The observer hears the unload of an add-in that has a table entry, from here to its result.
AddinResult AddinManager::UnLoadAddin(const std::wstring& id, std::wstring* reason)
{
    const detail::EntryGuard inside(m_ownerThread, m_ownerOperation, detail::kUnLoadAddin);
    if (!detail::Observing() || m_addinModules.count(id) == 0) {
        return UnLoadAddinImp(id, reason);
    }
    detail::UnloadStep step(id, AddinUnloadKind::UnLoad);
    return step.Finished(UnLoadAddinImp(id, reason));
}

AddinResult AddinManager::UnLoadAddinImp(const std::wstring& id, std::wstring* reason)
{
    const auto entry = m_addinModules.find(id);
    if (entry == m_addinModules.end()) {
        return NotLoaded;
    }
    // Only the add-in's own UnInitializeAddin entry or an AddinUnloading handler can ask again
    // while its unload is under way; following it would uninitialise the module without end.
    if (m_unloadingAddinIds.count(id) != 0) {
        detail::Warn(kLineUnloadUnderWay, detail::kUnLoadAddin, detail::kAddin + id + kUnloadUnderWay);
        return Refused;
    }
    if (!CanBeUnLoad(id, reason)) {
        return Refused;
    }
    const ModuleHandle module = entry->second;
    if (module == nullptr) {
        detail::Warn(kLineNoHandle, detail::kUnLoadAddin, detail::kNoHandlePrefix + id + detail::kNoHandleSuffix);
        return NotLoaded;
    }
    const detail::EntryPoint uninitialize = detail::FindEntryPoint(module, m_uninitializeEntrySymbol);
    if (uninitialize == nullptr) {
        detail::Warn(kLineEntryMissing, detail::kUnLoadAddin,
                     detail::kAddin + id + detail::kFunctionNotFound + m_uninitializeEntryName);
        return Failed;
    }

    const detail::ScopedId unloading(m_unloadingAddinIds, id);
    {
        const detail::ScopedId uninitializing(m_uninitializingAddinIds, id);
        const detail::JournalStep journal(id, AddinGuardStep::UnInitializeAddin);
        std::wstring thrown;
        if (!detail::CallEntryPoint(uninitialize, thrown)) {
            // Whatever the add-in left half undone may still be reached through its module:
            // it stays loaded, in the table, and nobody is told it goes.
            detail::Warn(kLineEntryThrew, detail::kUnLoadAddin,
                         detail::EntryThrewText(id, m_uninitializeEntryName, thrown));
            return Failed;
        }
    }

    AddinEvent* event = GetConcreteEvent();
    if (event == nullptr) {
        detail::Warn(kLineEventMissing, detail::kUnLoadAddin, detail::kEventMissing);
        return Failed;
    }
    // The handlers run while the module is loaded and the add-in still in the table.
    AddinEvenArgs args(AddinUnloading, any(id), event);
    event->Emit(&args, [&id](std::size_t position, const char* what) {
        detail::Warn(kLineHandlerThrew, detail::kUnLoadAddin,
                     detail::HandlerThrewText(id, kUnloadAnnouncement, position, detail::ThrownText(what)));
    });

    if (!os::CloseModule(module)) {
        detail::Warn(kLineFreeFailed, detail::kUnLoadAddin, kUnloadAddin + id + kFailed);
        return Failed;
    }
    m_addinModules.erase(id);
    return Succeeded;
}

// The records are found once and held by address (the registry never moves or removes one), so
// the walk compares addresses where it would compare and copy ids.
struct AddinManager::UninitializeWalk {
    WStringSet* calledIds = nullptr;  // the caller's record of calls, when it keeps one
    std::unordered_set<const AddinInfo*> called;
    std::unordered_set<const AddinInfo*> walking;

    bool Called(const WStringMap<AddinInfo>::value_type& record) const
    {
        return calledIds != nullptr ? calledIds->count(record.first) != 0 : called.count(&record.second) != 0;
    }
};

void AddinManager::UninitializeAddins()
{
    const detail::EntryGuard inside(m_ownerThread, m_ownerOperation, detail::kUninitializeAddins);
    // The registry as it stands now: add-ins registered by add-in code during the walk are not
    // visited, as with a copy of the ids.
    std::vector<const WStringMap<AddinInfo>::value_type*> records;
    records.reserve(m_addins.size());
    for (const auto& record : m_addins) {
        records.push_back(&record);
    }
    UninitializeWalk walk;
    walk.called.reserve(records.size());
    for (const auto* record : records) {
        UninitializeAddinImp(*record, walk);
    }
}

void AddinManager::UninitializeAddinImp(const std::wstring& id, WStringSet& uninitializedIds)
{
    const auto record = m_addins.find(id);
    if (record == m_addins.end()) {
        return;  // not registered: it cannot be unloaded, and nothing is said
    }
    UninitializeWalk walk;
    walk.calledIds = &uninitializedIds;
    UninitializeAddinImp(*record, walk);
}

// `walk.walking` holds the records whose dependencies are being walked above this call: meeting
// one again means a dependency cycle, which ends there; the walk further up calls that entry
// afterwards.
void AddinManager::UninitializeAddinImp(const WStringMap<AddinInfo>::value_type& record, UninitializeWalk& walk)
{
    const std::wstring& id = record.first;
    const AddinInfo& info = record.second;
    if (walk.Called(record) || walk.walking.count(&info) != 0) {
        return;
    }
    if (!m_uninitializingAddinIds.empty() && m_uninitializingAddinIds.count(id) != 0) {
        // Called again from add-in code while this add-in's entry runs. An AddinUnloading
        // handler comes after the entry has returned and is not stopped here.
        detail::Warn(kLineImpUnderWay, detail::kUninitializeAddinImp, detail::kAddin + id + kUnloadUnderWay);
        return;
    }
    // With the record in hand, "the add-in does not exist" (581) cannot arise here; it could not
    // before either, as CanBeUnLoad refuses an id without a record first.
    if (!CanBeUnLoad(info, id, nullptr)) {
        return;
    }
    auto entry = m_addinModules.find(id);
    if (entry == m_addinModules.end()) {
        return;  // not loaded
    }

    if (!info.GetDependencies().empty()) {
        walk.walking.insert(&info);
        for (const std::wstring& dependency : info.GetDependencies()) {
            const auto found = m_addins.find(dependency);
            if (found == m_addins.end()) {
                walk.walking.erase(&info);
                detail::Warn(kLineImpDependencyMissing, detail::kUninitializeAddinImp,
                             detail::kIdPrefix + id + detail::kDependencyOf + dependency + detail::kDoesNotExist);
                return;
            }
            UninitializeAddinImp(*found, walk);
        }
        walk.walking.erase(&info);
        // The dependencies' entries may have unloaded this add-in.
        entry = m_addinModules.find(id);
    }
    const ModuleHandle module = entry == m_addinModules.end() ? nullptr : entry->second;
    if (module == nullptr) {
        detail::Warn(kLineImpNoHandle, detail::kUninitializeAddinImp,
                     detail::kNoHandlePrefix + id + detail::kNoHandleSuffix);
        return;
    }
    const detail::EntryPoint uninitialize = detail::FindEntryPoint(module, m_uninitializeEntrySymbol);
    if (uninitialize == nullptr) {
        detail::Warn(kLineImpEntryMissing, detail::kUninitializeAddinImp,
                     detail::kAddin + id + detail::kFunctionNotFound + m_uninitializeEntryName);
        return;
    }
    // While the entry runs, an unload of this add-in from its code is refused (614) and this
    // walk does not call the entry again (575).
    const detail::ScopedId unloading(m_unloadingAddinIds, id);
    const detail::ScopedId uninitializing(m_uninitializingAddinIds, id);
    std::wstring thrown;
    bool returned = false;
    {
        const detail::UnloadStep step(id, AddinUnloadKind::Uninitialize);  // ends as the entry returns
        const detail::JournalStep journal(id, AddinGuardStep::UnInitializeAddin);
        returned = detail::CallEntryPoint(uninitialize, thrown);
    }
    if (!returned) {
        detail::Warn(kLineImpEntryThrew, detail::kUninitializeAddinImp,
                     detail::EntryThrewText(id, m_uninitializeEntryName, thrown));
    }
    // Called, whether or not it returned: each entry at most once per UninitializeAddins.
    walk.called.insert(&info);
    if (walk.calledIds != nullptr) {
        walk.calledIds->insert(id);
    }
}

}  // namespace zant
