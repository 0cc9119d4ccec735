// The one manager of the process: its construction, destruction, its own state and the
// interface's special members.
#include "zant/addin/AddinManager.h"

#include "ManagerState.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace zant {

IAddinManager::IAddinManager() = default;
IAddinManager::IAddinManager(const IAddinManager&) {}
IAddinManager& IAddinManager::operator=(const IAddinManager&)
{
    return *this;
}
IAddinManager::~IAddinManager() {}

IAddinManager* IAddinManager::Get()
{
    return AddinManager::GetInstance();
}

IAddinManager* AddinManager::GetInstance()
{
    static AddinManager manager;
    return &manager;
}

AddinManager::AddinManager()
    : m_initializeEntryName(L"InitializeAddin"),
      m_uninitializeEntryName(L"UnInitializeAddin"),
      m_state(std::make_unique<detail::ManagerState>(*this))
{
    OwnerPtr<AddinEvent> event(new AddinEvent(L"AddinEventOfAddinManager", this));
    m_addinEvent = std::move(event);
}

// Calls no entry point and frees no module: modules still loaded stay loaded, their handles
// forgotten. Hosts that want add-ins uninitialised call UninitializeAddins or UnLoadAddin first.
AddinManager::~AddinManager() = default;

IAddinEvent* AddinManager::GetAddinEvent()
{
    return m_addinEvent.Get();
}

namespace detail {

// The parts that read the registry and the loaded-module table are handed them here, once.
ManagerState::ManagerState(AddinManager& manager)
    : initializeEntrySymbol("InitializeAddin"),
      uninitializeEntrySymbol("UnInitializeAddin"),
      observer(manager.m_addins, manager.m_addinModules),
      crashGuard(manager.m_addins),
      m_manager(manager)
{
    SetWarningSink(this);
}

ManagerState::~ManagerState()
{
    SetWarningSink(nullptr);
}

void ManagerState::Take(const IssuedWarning& issued)
{
    // Only the thread inside the manager touches the observer's state: a refused call warns from
    // its own thread (105), and ReadCrashJournal may warn from a thread with no call under way.
    if (owner.thread.load(std::memory_order_relaxed) != std::this_thread::get_id() || !observer.Recording()) {
        return;
    }
    RecordWarning(observer, issued, owner.operation.load(std::memory_order_relaxed));
}

void ManagerState::Shown()
{
    if (observer.pendingThrow.set && owner.thread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        ObserverShown(observer);
    }
}

ManagerState& ManagerState::Instance()
{
    return *static_cast<AddinManager*>(AddinManager::GetInstance())->m_state;
}

AddinEvent* ManagerState::ConcreteEvent() const
{
    AddinEvent* event = m_manager.m_addinEvent.Get();
    return event == nullptr ? nullptr : static_cast<AddinEvent*>(event->QueryObject(AddinEvent::GetClassKind()));
}

}  // namespace detail
}  // namespace zant
