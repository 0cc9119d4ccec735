// A minimal host: reaches the manager and its event through the installed headers and libraries.
#include "zant/addin/AddinEvent.h"
#include "zant/addin/IAddinManager.h"
#include "zant/common/any.h"

#include <cstdio>

int main()
{
    zant::IAddinManager* manager = zant::IAddinManager::Get();
    if (manager == nullptr || !manager->GetAllAddinIds().empty() ||
        manager->GetAddinConfigDirectory() != L"plugin_config" ||
        manager->GetAddinEvent()->GetEventName() != L"AddinEventOfAddinManager" ||
        manager->LoadAddins(zant::WStringSet{}) != zant::Succeeded) {
        std::puts("the installed manager does not answer as it should");
        return 1;
    }
    std::puts("consumer: ok");
    return 0;
}
