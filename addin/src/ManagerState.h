// What the manager keeps beside the members its installed header lists: the thread inside it, the
// ids under way, the load observer's and the crash guard's state, the disabled list, the
// descriptor cache, and the steps of its operations that use them.
#pragma once

#include "CacheState.h"
#include "CrashGuard.h"
#include "DescriptorPaths.h"
#include "DisabledAddins.h"
#include "LoadObserver.h"
#include "ScopedId.h"
#include "zant/addin/AddinManager.h"
#include "zant/addin/internal/EntryGuard.h"
#include "zant/addin/internal/WarningCatalog.h"
#include "zant/addin/internal/WarningSink.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zant::detail {

struct UninitializeVisit;
class UninitializeWalk;

/// A batch's candidates: the registry's own records, by address, ascending by id.
using BatchCandidates = std::vector<const WStringMap<AddinInfo>::value_type*>;

/// The manager's own state, one object reached through its one pointer member. Each part is
/// handed to the helpers that use it; none of them asks the manager for it. Only the thread
/// inside the manager touches it, but for `owner`, which tells other threads that one is.
/// It is the sink of the library's warnings (WarningSink.h): those made on the thread inside the
/// manager become records for a diagnostics observer.
class ManagerState final : public WarningSink {
public:
    explicit ManagerState(AddinManager& manager);
    ~ManagerState();
    ManagerState(const ManagerState&) = delete;
    ManagerState& operator=(const ManagerState&) = delete;

    /// The one manager's state, for the host additions: static, they have no manager in hand.
    static ManagerState& Instance();

    // The thread inside the manager, and which operation, set by the outermost call.
    ThreadOwner owner;
    // Whether add-in code called now may be cancelled: the state the innermost operation under
    // way found on its caller's thread (CancellationHold).
    bool addinCodeCancellable = false;
    // The entry points' names as the loader takes them, converted once.
    const std::string initializeEntrySymbol;
    const std::string uninitializeEntrySymbol;

    // Ids whose load or unload is under way: a call for the same id from the add-in's own entry
    // point or from an event handler is answered without recursing. A load is under way until
    // its table entry is made; an unload for the whole of UnLoadAddin (and while
    // UninitializeAddins runs the entry); the uninitialising ids only while UnInitializeAddin runs.
    WStringSet loadingAddinIds;
    IdsUnderWay unloadingAddinIds;
    IdsUnderWay uninitializingAddinIds;
    // The ids whose dependency walk is under way, from the add-in where the load began down to
    // the one whose dependencies are being loaded; empty between two outermost calls.
    WStringSet resolvingAddinIds;
    // Counts the loaded-module table's insertions and erasures: an entry found before add-in
    // code ran is still the entry when the count has not moved.
    std::size_t moduleTableChanges = 0;

    ObserverState observer;
    CrashGuardState crashGuard;
    DisabledAddins disabled;
    DescriptorCacheState descriptorCache;
    // The descriptor each id discovery registered while a diagnostics observer was attached was
    // read from, and the registry key of the record registered last (set by every registration).
    DescriptorPaths descriptorPaths;
    const std::wstring* lastRegistered = nullptr;

    /// A warning or refusal made by the library: a record for the diagnostics observer when it
    /// was made on the thread inside the manager (not a refused thread's, not a call outside it).
    void Take(const IssuedWarning& issued) override;
    void Shown() override;

    // The steps of the manager's operations that only its own code takes, inside a guarded call.

    /// The steps of a load after its dependencies: kept out of the frames that a dependency
    /// chain stacks once per link. `loading` marks the load under way until the table entry.
    AddinResult LoadModule(const AddinInfo& info, const std::wstring& id, ScopedId& loading);
    /// UnLoadAddin's work, inside the step the load observer hears.
    AddinResult UnLoad(const std::wstring& id, std::wstring* reason);
    /// Every registered add-in that is not loaded, each missing module warned about (the
    /// warning of the batch's overload).
    BatchCandidates TakeBatchCandidates(warnings::Warning missingModule) const;
    /// The intrinsic pass, then the start-up pass, each failure warned about (the overload's).
    void LoadBatch(const BatchCandidates& pendingAddins, warnings::Warning intrinsicFailed,
                   warnings::Warning startUpFailed);
    /// One add-in's visit of an UninitializeAddins walk: its dependencies first, then its entry.
    void Uninitialize(UninitializeVisit& visit, UninitializeWalk& walk);
    /// CanBeUnLoad of a record in hand; a refusal text is handed on as a record when
    /// `recordRefusal` (not for UninitializeAddins, whose walk passes over by rule).
    bool MayUnloadRecord(const AddinInfo& info, const std::wstring& id, std::wstring* reason,
                         bool recordRefusal) const;
    /// The manager's event as its own class, or null when it has none.
    AddinEvent* ConcreteEvent() const;

private:
    AddinManager& m_manager;
};

}  // namespace zant::detail
