// The one manager of the process: its construction, destruction and the interface's special members.
#include "zant/addin/AddinManager.h"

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
      m_initializeEntrySymbol("InitializeAddin"),
      m_uninitializeEntrySymbol("UnInitializeAddin")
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

AddinEvent* AddinManager::GetConcreteEvent() const
{
    AddinEvent* event = m_addinEvent.Get();
    return event == nullptr ? nullptr : static_cast<AddinEvent*>(event->QueryObject(AddinEvent::GetClassKind()));
}

}  // namespace zant
