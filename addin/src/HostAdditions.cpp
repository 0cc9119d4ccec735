// The host additions beside the interface (AddinManager's static members), each kept to the
// manager's one-thread rule like its operations.
#include "zant/addin/AddinManager.h"

#include "ManagerState.h"
#include "Warnings.h"
#include "zant/os/OsLayer.h"

namespace zant {
namespace {

// Refused (tests false, warning 105) while another thread is inside the manager. When not
// refused it also holds off the thread's cancellation while the addition runs, since the
// journal's file calls are not all ready to be unwound.
class HostCall {
public:
    HostCall(detail::ThreadOwner& owner, const char* operation) : m_guard(owner, operation)
    {
        if (m_guard) {
            m_allowCancellation = os::HoldCancellation();
        }
    }
    ~HostCall()
    {
        if (m_allowCancellation) {
            os::AllowCancellation();
        }
    }

    /// False when the call was refused.
    explicit operator bool() const noexcept { return static_cast<bool>(m_guard); }

    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    detail::EntryGuard m_guard;
    bool m_allowCancellation = false;  // given back on the way out
};

}  // namespace

void AddinManager::SetLoadObserver(IAddinLoadObserver* observer)
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    if (const HostCall inside(state.owner, detail::kSetLoadObserver); inside) {
        detail::AttachObserver(state.observer, observer);
    }
}

void AddinManager::SetLoadObserver(IAddinDiagnosticsObserver* observer)
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    if (const HostCall inside(state.owner, detail::kSetLoadObserver); inside) {
        detail::AttachObserver(state.observer, observer, observer);
    }
}

void AddinManager::SetLoadObserver(std::nullptr_t)
{
    SetLoadObserver(static_cast<IAddinLoadObserver*>(nullptr));
}

IAddinLoadObserver* AddinManager::GetLoadObserver()
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    const HostCall inside(state.owner, detail::kGetLoadObserver);
    return inside ? state.observer.attached : nullptr;
}

bool AddinManager::EnableCrashGuard(const std::wstring& journalPath, AddinGuardRecord* lastRun)
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    const HostCall inside(state.owner, detail::kEnableCrashGuard);
    return inside && detail::EnableJournal(state.crashGuard, journalPath, lastRun);
}

void AddinManager::DisableCrashGuard()
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    if (const HostCall inside(state.owner, detail::kDisableCrashGuard); inside) {
        detail::DisableJournal(state.crashGuard);
    }
}

// Reads a file and nothing of the manager: not kept to its thread.
bool AddinManager::ReadCrashJournal(const std::wstring& journalPath, AddinGuardRecord& record, bool* held)
{
    return detail::ReadJournalFile(journalPath, record, held);
}

bool AddinManager::IsCrashGuardEnabled()
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    const HostCall inside(state.owner, detail::kIsCrashGuardEnabled);
    return inside && state.crashGuard.enabled;
}

void AddinManager::SetDisabledAddins(const WStringSet& ids)
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    if (const HostCall inside(state.owner, detail::kSetDisabledAddins); inside) {
        state.disabled.ids = ids;
    }
}

WStringSet AddinManager::GetDisabledAddins()
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    const HostCall inside(state.owner, detail::kGetDisabledAddins);
    return inside ? state.disabled.ids : WStringSet();
}

bool AddinManager::EnableDescriptorCache(const std::wstring& cachePath)
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    const HostCall inside(state.owner, detail::kEnableDescriptorCache);
    return inside && detail::EnableCache(state.descriptorCache, cachePath);
}

void AddinManager::DisableDescriptorCache()
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    if (const HostCall inside(state.owner, detail::kDisableDescriptorCache); inside) {
        detail::DisableCache(state.descriptorCache);
    }
}

bool AddinManager::IsDescriptorCacheEnabled()
{
    detail::ManagerState& state = detail::ManagerState::Instance();
    const HostCall inside(state.owner, detail::kIsDescriptorCacheEnabled);
    return inside && state.descriptorCache.enabled;
}

}  // namespace zant
