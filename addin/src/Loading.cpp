// Loading one add-in: search path, module, upgrade check, entry point, table entry, event.
#include "zant/addin/AddinManager.h"

#include "AddinCode.h"
#include "EntryPoint.h"
#include "ManagerState.h"
#include "Warnings.h"
#include "zant/addin/internal/ExecutableDirectory.h"
#include "zant/addin/internal/SearchPath.h"
#include "zant/platform/NdbClassSchemaLibraryOfCode.h"
#include "zant/platform/NdbUpgradeManager.h"
#include "zant/platform/internal/ModuleFile.h"

namespace zant {
namespace {

// The database library checks its schemas after every module load: a module may define class
// schemas in its static initialisation, before its entry point runs.
void RunUpgradeCheck()
{
    const NdbClassSchemaLibraryOfCode* library = NdbClassSchemaLibraryOfCode::GetInstance();
    const bool hasUncheckedSchemas = library != nullptr && library->m_hasUncheckedSchemas;
    if (const NdbUpgradeManager* upgrade = NdbUpgradeManager::GetInstance()) {
        upgrade->Check(hasUncheckedSchemas);
    }
}

// Its own frame: the text's temporaries are not on the stack of every link of a chain.
[[gnu::noinline]] void WarnLoadUnderWay(const std::wstring& id)
{
    detail::Warn(warnings::Warning::LoadUnderWay, {id});
}

}  // namespace

AddinResult AddinManager::LoadAddin(const std::wstring& id)
{
    const detail::EntryGuard inside(m_state->owner, detail::kLoadAddin);
    if (!inside) {
        return Refused;
    }
    AddinInfo* info = FindRecord(id);
    if (info == nullptr) {
        return NotFound;
    }
    const detail::CancellationHold hold(m_state->addinCodeCancellable);
    return detail::ObservedLoad(m_state->observer, *info, detail::StepContext::OnDemand(),
                                [&] { return LoadRecord(*info); });
}

AddinResult AddinManager::LoadAddin(const AddinInfo& info)
{
    const detail::EntryGuard inside(m_state->owner, detail::kLoadAddin);
    if (!inside) {
        return Refused;
    }
    const detail::CancellationHold hold(m_state->addinCodeCancellable);
    return LoadRecord(info);
}

// A dependency chain recurses through this function and LoadDependencies once per link, so only
// what the walk needs lives in this frame; the module's own steps, with their guards, texts and
// event arguments, run in a frame of their own once the walk is done.
AddinResult AddinManager::LoadRecord(const AddinInfo& info)
{
    const std::wstring id = info.GetId();
    if (IsAddinInitialized(id)) {
        return Succeeded;
    }
    detail::ManagerState& state = *m_state;
    const detail::LoadUnderWay underWay(state.observer);  // from here code other than the observer's may run
    if (state.disabled.PassOver(id, warnings::Warning::LoadDisabled)) {
        detail::NoteLoadCause(state.observer, id, AddinLoadCause::Disabled);
        return NotLoaded;  // on the host's disabled list
    }
    // A request for an add-in whose load is already under way further up this call stack can
    // only come from add-in code (its entry point, the upgrade check, or the entry point of a
    // dependency); following it would load and initialise the module again without end.
    if (state.loadingAddinIds.count(id) != 0) {
        detail::NoteLoadCause(state.observer, id, AddinLoadCause::AlreadyLoading);
        WarnLoadUnderWay(id);
        return Failed;
    }
    detail::ScopedId loading(state.loadingAddinIds, id);

    LoadDependencies(info);  // a missing or cyclic dependency is warned about there
    return state.LoadModule(info, id, loading);
}

namespace detail {

[[gnu::noinline]] AddinResult ManagerState::LoadModule(const AddinInfo& info, const std::wstring& id,
                                                       ScopedId& loading)
{
    // The search path is read once (P) and set once: T;P only where the missing module is warned
    // about (a warning handler may look), D;T;P otherwise. Nothing that could look at it runs
    // between the two settings the steps describe (only the existence check does), so on the
    // way to loading the first is not written; on every way out the scope sets P back.
    detail::SearchPathScope searchPath;

    const std::wstring modulePath = info.GetModulePath();
    // One look at the file answers whether it is there and, for the loader, whether it is cut short.
    const internal::ModuleFile moduleFile(modulePath);
    if (!moduleFile.IsFile()) {
        searchPath.PutInFront(detail::GetTeighaDirectory());
        NoteLoadCause(observer, id, AddinLoadCause::ModuleMissing, modulePath);
        detail::Warn(warnings::Warning::LoadModuleMissing, {modulePath});
        return NotFound;
    }

    // The module's own directory first, so that libraries beside it are found.
    searchPath.PutModuleInFront(modulePath, detail::GetTeighaDirectory());

    // The journal names the add-in while its code runs: static initialisation, then its entry.
    detail::JournalStep journal(crashGuard, id, AddinGuardStep::LoadModule, detail::kLoadAddin);
    std::wstring refusal;
    const ModuleHandle module = moduleFile.Load(refusal);  // FileSystem::LoadModule, the file looked at already
    if (module == nullptr) {
        NoteLoadCause(observer, id, moduleFile.IsCutShort() ? AddinLoadCause::ModuleCutShort : AddinLoadCause::ModuleRefused,
                      refusal);
        detail::Warn(warnings::Warning::ModuleLoadFailed, {modulePath});
        return Failed;
    }

    RunUpgradeCheck();

    const detail::EntryPoint initialize = detail::FindEntryPoint(module, initializeEntrySymbol);
    if (initialize == nullptr) {
        // The module stays in the process without a table entry, so the add-in is not loaded.
        NoteLoadCause(observer, id, AddinLoadCause::InitializeMissing);
        detail::Warn(warnings::Warning::InitializeEntryMissing, {m_manager.m_initializeEntryName});
        return Failed;
    }
    journal.Switch(AddinGuardStep::InitializeAddin);
    std::wstring thrown;
    const bool initialized = detail::CallEntryPoint(initialize, addinCodeCancellable, thrown);
    journal.Done();
    if (!initialized) {
        // Not initialised, so not loaded; the module stays in the process, since it may have
        // registered callbacks before it threw and freeing it could crash later.
        NoteLoadCause(observer, id, AddinLoadCause::InitializeThrew, thrown);
        detail::Warn(warnings::Warning::InitializeEntryThrew, {id, m_manager.m_initializeEntryName, thrown});
        return Failed;
    }
    m_manager.m_addinModules[id] = module;
    ++moduleTableChanges;
    // From here the table answers every later request for this add-in, so the re-entry guard
    // has done its work: a handler may unload the add-in and load it again.
    loading.Release();

    AddinEvent* event = ConcreteEvent();
    if (event == nullptr) {
        NoteLoadCause(observer, id, AddinLoadCause::EventMissing);
        detail::Warn(warnings::Warning::LoadEventMissing);
        return Failed;
    }
    // With no handler entry at all nobody could read the arguments, and none are built; else the
    // id is copied once, straight into the arguments' holder.
    if (event->GetEntryCount() != 0) {
        // The handlers are add-in code too (and so is what they leave in the arguments).
        const detail::JournalStep announcing(crashGuard, id, AddinGuardStep::AddinLoadedEvent, detail::kLoadAddin);
        AddinEvenArgs args(AddinLoaded, any(), event);
        args.GetData() = id;
        const detail::CallerCancellation handlers(addinCodeCancellable);
        event->Emit(&args, [&id](std::size_t position, const char* what) {
            detail::Warn(warnings::Warning::LoadHandlerThrew, {id, std::to_wstring(position), detail::ThrownText(what)});
        });
    }
    return Succeeded;
}

}  // namespace detail
}  // namespace zant
