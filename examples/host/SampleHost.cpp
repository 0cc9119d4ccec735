// A sample host, built from the installed headers and libraries alone: one progress line per
// add-in of the start-up batch with what went wrong under it, the crash guard on and a disabled
// list kept from start to start (an add-in that killed a start is passed over by every later
// one), and the add-ins that are installed but broken.
//   sample-host [--disable ID]... [--state DIR]
// DIR (the executable's directory unless told) holds sample-host.journal and sample-host.disabled.
#include <zant/addin/AddinManager.h>
#include <zant/platform/StringUtil.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Paths as the manager takes them (wide) and as the standard library does (native: UTF-16 on
// Windows, UTF-8 elsewhere).
std::wstring Wide(const std::filesystem::path& path)
{
#ifdef _WIN32
    return path.wstring();
#else
    return zant::StringUtil::ToWString(path.string());
#endif
}

std::filesystem::path Native(const std::wstring& path)
{
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    return std::filesystem::path(zant::StringUtil::ToString(path));
#endif
}

// What a host would show for a step's cause; empty for none.
std::wstring Why(const zant::AddinLoadOutcome& outcome)
{
    using zant::AddinLoadCause;
    switch (outcome.cause) {
    case AddinLoadCause::None: return L"";
    case AddinLoadCause::ModuleMissing: return L"its module " + outcome.detail + L" is missing";
    case AddinLoadCause::ModuleCutShort: return L"its module file is cut short (" + outcome.detail + L")";
    case AddinLoadCause::ModuleRefused: return L"the system would not load its module: " + outcome.detail;
    case AddinLoadCause::InitializeMissing: return L"its module has no InitializeAddin";
    case AddinLoadCause::InitializeThrew: return L"its InitializeAddin threw: " + outcome.detail;
    case AddinLoadCause::EventMissing: return L"nobody was told it loaded (the manager has no event)";
    case AddinLoadCause::Disabled: return L"it is disabled";
    case AddinLoadCause::AlreadyLoading: return L"it was asked for while it was being loaded";
    case AddinLoadCause::DependencyFailed: return L"its dependency " + outcome.dependency + L" failed";
    case AddinLoadCause::DependencyMissing: return L"its dependency " + outcome.dependency + L" is not installed";
    case AddinLoadCause::DependencyCycle: return L"its dependencies loop back to " + outcome.dependency;
    }
    return L"cause " + std::to_wstring(static_cast<int>(outcome.cause));
}

// Prints "loading Geometry (2 of 3)" as each add-in of the batch is tried, so that a hang or a
// crash names the add-in at fault, and under it what went wrong, dependencies indented; keeps
// the descriptors that could not be registered.
class StartUpReport : public zant::IAddinDiagnosticsObserver {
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
        // A start-up add-in that fails is tried again at once: its first attempt says nothing yet.
        const bool triedAgain = step.kind == zant::AddinLoadKind::StartUp && step.attempt == 1 &&
                                outcome.result != zant::Succeeded && outcome.cause != zant::AddinLoadCause::Disabled;
        const std::wstring why = Why(outcome);
        if (why.empty() || triedAgain) {
            return;
        }
        const std::string indent(2 + 2 * static_cast<std::size_t>(step.depth), ' ');
        const char* verdict = outcome.result == zant::Succeeded   ? "loaded, but"
                              : outcome.result == zant::NotLoaded ? "not loaded:"
                                                                  : "failed:";
        std::printf("%s%ls %s %ls\n", indent.c_str(), step.id.c_str(), verdict, why.c_str());
    }
    void OnDescriptorRead(const zant::AddinDescriptorOutcome& outcome) override
    {
        if (outcome.status != zant::AddinDescriptorStatus::Registered) {
            broken.push_back(outcome);
        }
    }

    std::vector<zant::AddinDescriptorOutcome> broken;
};

// "Sketch (/opt/host/plugin_config/Sketch.addin): its module is missing (tried ...)".
std::wstring BrokenLine(const zant::AddinDescriptorOutcome& outcome)
{
    using zant::AddinDescriptorStatus;
    std::wstring line = (outcome.id.empty() ? L"?" : outcome.id) + L" (" + outcome.path + L"): ";
    switch (outcome.status) {
    case AddinDescriptorStatus::Registered: break;
    case AddinDescriptorStatus::DuplicateId: return line + L"its id is taken by " + outcome.winner;
    case AddinDescriptorStatus::Unreadable:
        return line + zant::StringUtil::ToWString(outcome.reason) + L" at line " + std::to_wstring(outcome.line) +
               L", column " + std::to_wstring(outcome.column);
    case AddinDescriptorStatus::NotOneAddin: return line + zant::StringUtil::ToWString(outcome.reason);
    case AddinDescriptorStatus::ModuleMissing: return line + L"its module is missing at " + outcome.modulePaths.back();
    }
    return line;
}

// The disabled list, one id a line (UTF-8), kept from start to start.
zant::WStringSet ReadDisabled(const std::filesystem::path& file)
{
    zant::WStringSet ids;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            ids.insert(zant::StringUtil::ToWString(line));
        }
    }
    return ids;
}

void WriteDisabled(const std::filesystem::path& file, const zant::WStringSet& ids)
{
    std::ofstream out(file, std::ios::trunc);
    for (const std::wstring& id : ids) {
        out << zant::StringUtil::ToString(id) << "\n";
    }
}

int Run(const std::vector<std::wstring>& arguments)
{
    // The state would live in the host's settings directory; the sample keeps it beside itself
    // (the directory its name was given with, the current one when it was found on the search path).
    std::filesystem::path state = std::filesystem::absolute(Native(arguments.front())).parent_path();
    zant::WStringSet disabledNow;
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == L"--disable") {
            disabledNow.insert(arguments[i + 1]);
        } else if (arguments[i] == L"--state") {
            state = Native(arguments[i + 1]);
        }
    }
    const std::filesystem::path journal = state / "sample-host.journal";
    const std::filesystem::path disabledFile = state / "sample-host.disabled";

    // An add-in that took the last start down goes on the list for good; the list only grows.
    zant::WStringSet disabled = ReadDisabled(disabledFile);
    zant::AddinGuardRecord lastRun;
    if (zant::AddinManager::EnableCrashGuard(Wide(journal), &lastRun) && lastRun.step != zant::AddinGuardStep::None) {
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
        std::printf("The last start died in %s of %ls (%ls): it is disabled from now on.\n", known.c_str(),
                    lastRun.id.c_str(), lastRun.name.c_str());
        disabled.insert(lastRun.id);
        WriteDisabled(disabledFile, disabled);
    }
    disabledNow.insert(disabled.begin(), disabled.end());
    zant::AddinManager::SetDisabledAddins(disabledNow);

    StartUpReport report;
    zant::AddinManager::SetLoadObserver(&report);
    zant::IAddinManager* manager = zant::IAddinManager::Get();
    manager->LoadAddins(L"plugin_config");
    zant::AddinManager::SetLoadObserver(nullptr);
    if (!report.broken.empty()) {
        std::printf("Installed but broken:\n");
        for (const zant::AddinDescriptorOutcome& outcome : report.broken) {
            std::printf("  %ls\n", BrokenLine(outcome).c_str());
        }
    }
    manager->UninitializeAddins();
    return 0;
}

}  // namespace

// The arguments as wide text: on Windows from the UTF-16 command line (wmain, linked with
// -municode), elsewhere from UTF-8, so that an id beyond ASCII arrives whole.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    return Run(std::vector<std::wstring>(argv, argv + argc));
}
#else
int main(int argc, char** argv)
{
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(zant::StringUtil::ToWString(argv[i]));
    }
    return Run(arguments);
}
#endif
