// A sample host: one progress line per add-in of the start-up batch, with the crash guard on, so
// that an add-in that killed the last start is passed over at this one.
//   sample-host [--disable ID]...     the journal is sample-host.journal beside the executable
#include <zant/addin/AddinManager.h>
#include <zant/os/OsLayer.h>
#include <zant/os/Process.h>
#include <zant/platform/StringUtil.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Prints "loading Geometry (2 of 3)" as each add-in of the batch is tried, so that a hang or a
// crash names the add-in at fault; dependencies come inside their dependant's line.
class ProgressLine : public zant::IAddinLoadObserver {
public:
    void OnLoadStarting(const zant::AddinLoadStep& step) override
    {
        if (step.depth == 0 && step.count != 0 && step.attempt == 1) {
            std::printf("loading %ls (%d of %d)\n", step.id.c_str(), step.index, step.count);
            std::fflush(stdout);
        }
    }
    void OnLoadFinished(const zant::AddinLoadStep& step, const zant::AddinLoadOutcome& outcome) override
    {
        if (step.depth == 0 && outcome.result != zant::Succeeded) {
            std::printf("  %ls did not load (result %d)\n", step.id.c_str(), static_cast<int>(outcome.result));
        }
    }
};

int main(int argc, char** argv)
{
    // The arguments as UTF-8 whatever the system (on Windows read again from the UTF-16 command
    // line), so that an id beyond ASCII arrives whole.
    const std::vector<std::string> arguments = zant::os::ProgramArguments(argc, argv);
    zant::WStringSet disabled;
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--disable") {
            disabled.insert(zant::StringUtil::ToWString(arguments[i + 1]));
        }
    }

    // The journal would live in the host's settings directory; the sample keeps it beside itself.
    const std::filesystem::path journal =
        zant::os::ToNativePath(zant::os::GetExecutablePath()).parent_path() / "sample-host.journal";
    zant::AddinGuardRecord lastRun;
    if (zant::AddinManager::EnableCrashGuard(journal.wstring(), &lastRun) && lastRun.step != zant::AddinGuardStep::None) {
        // By the journal's step numbers; a step this host does not know of is named by its number.
        const char* steps[] = {"",
                               "loading its module",
                               "InitializeAddin",
                               "UnInitializeAddin",
                               "a handler of the AddinLoaded event",
                               "a handler of the AddinUnloading event",
                               "freeing its module"};
        const int step = static_cast<int>(lastRun.step);
        const std::string known = step > 0 && step < static_cast<int>(sizeof steps / sizeof *steps)
                                      ? steps[step]
                                      : "step " + std::to_string(step);
        std::printf("The last start died in %s of %ls (%ls): passing over it this time.\n", known.c_str(),
                    lastRun.id.c_str(), lastRun.name.c_str());
        disabled.insert(lastRun.id);
    }
    zant::AddinManager::SetDisabledAddins(disabled);

    ProgressLine progress;
    zant::AddinManager::SetLoadObserver(&progress);
    zant::IAddinManager* manager = zant::IAddinManager::Get();
    manager->LoadAddins(L"plugin_config");
    manager->UninitializeAddins();
    zant::AddinManager::SetLoadObserver(nullptr);
    return 0;
}
