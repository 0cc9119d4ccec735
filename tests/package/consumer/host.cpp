// A host built against ZantAddin (however it was brought in): loads the start-up add-ins of "plugin_config"
// beside its executable, lists what is registered, and checks what the package test expects.
#include <zant/addin/AddinEvent.h>
#include <zant/addin/IAddinManager.h>

#include <cstdio>
#include <string>
#include <vector>

// Hears the manager's add-in event: each add-in loaded, each add-in about to be unloaded.
class LoadLog : public zant::IAddinEventHandler {
public:
    void On(zant::IAddinEventArgs* args) override
    {
        if (args->GetEventType() == zant::AddinLoaded) {
            loaded.push_back(*zant::any_cast<std::wstring>(&args->GetData()));
        }
    }
    std::vector<std::wstring> loaded;
};

int main()
{
    zant::IAddinManager* manager = zant::IAddinManager::Get();
    LoadLog log;
    manager->GetAddinEvent()->AddHandler(&log);
    manager->LoadAddins(L"plugin_config");  // read the descriptors, load the start-up set
    for (const std::wstring& id : manager->GetAllAddinIds()) {
        std::wstring name;
        manager->GetAddinName(id, name);
        std::printf("%ls \"%ls\": %s\n", id.c_str(), name.c_str(), manager->IsAddinLoaded(id) ? "loaded" : "not loaded");
    }

    // What the package test expects: Drawing loaded at start-up, Shapes before it as its
    // dependency, the name with every XML special character read back as written, and a second
    // load of an unloaded add-in running on fresh statics (Drawing prints its load count).
    int failures = 0;
    auto expect = [&failures](bool holds, const char* what) {
        if (!holds) {
            std::printf("FAILED: %s\n", what);
            ++failures;
        }
    };
    std::wstring name;
    manager->GetAddinName(L"Shapes", name);
    expect(log.loaded == std::vector<std::wstring>{L"Shapes", L"Drawing"}, "Shapes, then Drawing loaded");
    expect(name == L"Shapes & <lines> \"arcs\" 'dots'", "the name of Shapes read back as written");
    expect(manager->UnLoadAddin(L"Drawing", nullptr) == zant::Succeeded, "Drawing unloaded");
    expect(manager->LoadAddin(L"Drawing") == zant::Succeeded, "Drawing loaded again");

    manager->UninitializeAddins();  // on the way out
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
