// A small host for the crash guard's child-process tests: enables the guard, passes over the ids
// it is given, runs a batch, and reports each thing it learns as a line of its report file as
// soon as it learns it, so that a report cut short by a crash still says how far it got.
//   GuardHost --config DIR --journal FILE --report FILE [--disable ID]... [--disable-last]
//             [--abort-on-loaded ID] [--abort-on-unloading ID] [--unload ID]... [--uninitialize]
// --disable-last passes over the add-in the journal names; --abort-on-* adds a handler that calls
// abort() when it hears that event of that add-in; --unload unloads an add-in after the batch. A
// journal the guard cannot take is reported ("guard off") and the host goes on without it.
#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinEventArgs.h"
#include "zant/addin/AddinManager.h"
#include "zant/os/Process.h"
#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"
#include "zant/test/Warnings.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string g_report;

void Report(const std::wstring& line)
{
    std::ofstream(zant::test::Native(zant::StringUtil::ToWString(g_report)), std::ios::app | std::ios::binary)
        << zant::StringUtil::ToString(line) << "\n";
}

// Ends the process when it hears `type` for `id`: a handler that crashes.
class AbortingHandler : public zant::IAddinEventHandler {
public:
    AbortingHandler(zant::AddinEventType type, std::wstring id) : m_type(type), m_id(std::move(id)) {}
    void On(zant::IAddinEventArgs* args) override
    {
        const std::wstring* id = zant::any_cast<std::wstring>(&args->GetData());
        if (args->GetEventType() == m_type && id != nullptr && *id == m_id) {
            std::abort();
        }
    }

private:
    zant::AddinEventType m_type;
    std::wstring m_id;
};

}  // namespace

int main(int argc, char** argv)
{
    zant::test::TurnOffCoreFiles();  // the crashes are the point
    std::wstring config, journal;
    zant::WStringSet disabled;
    bool uninitialize = false;
    bool disableLast = false;
    std::vector<std::wstring> unload;
    std::vector<std::unique_ptr<AbortingHandler>> aborting;
    const std::vector<std::string> arguments = zant::os::ProgramArguments(argc, argv);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const std::wstring value = i + 1 < arguments.size() ? zant::StringUtil::ToWString(arguments[i + 1]) : std::wstring();
        if (option == "--config") {
            config = value, ++i;
        } else if (option == "--journal") {
            journal = value, ++i;
        } else if (option == "--report") {
            g_report = arguments[++i];
        } else if (option == "--disable") {
            disabled.insert(value), ++i;
        } else if (option == "--uninitialize") {
            uninitialize = true;
        } else if (option == "--disable-last") {
            disableLast = true;
        } else if (option == "--unload") {
            unload.push_back(value), ++i;
        } else if (option == "--abort-on-loaded") {
            aborting.push_back(std::make_unique<AbortingHandler>(zant::AddinLoaded, value)), ++i;
        } else if (option == "--abort-on-unloading") {
            aborting.push_back(std::make_unique<AbortingHandler>(zant::AddinUnloading, value)), ++i;
        } else {
            return 2;
        }
    }
    if (config.empty() || journal.empty() || g_report.empty()) {
        return 2;
    }
    const zant::test::WarningCapture warnings(
        [](const zant::DebugWarning& warning) {
            Report(L"warning " + std::to_wstring(warning.line) + L" " + zant::StringUtil::ToWString(warning.function) +
                   L" " + warning.message);
        },
        false);

    zant::AddinGuardRecord lastRun;
    if (zant::AddinManager::EnableCrashGuard(journal, &lastRun)) {
        Report(L"last " + std::to_wstring(static_cast<int>(lastRun.step)) + L" " + lastRun.id + L"\t" + lastRun.name);
    } else {
        Report(L"guard off");
    }
    if (disableLast && lastRun.step != zant::AddinGuardStep::None) {
        disabled.insert(lastRun.id);
    }
    zant::AddinManager::SetDisabledAddins(disabled);

    zant::IAddinManager* manager = zant::IAddinManager::Get();
    for (const std::unique_ptr<AbortingHandler>& handler : aborting) {
        manager->GetAddinEvent()->AddHandler(handler.get());
    }
    manager->LoadAddins(zant::WStringSet{config});
    for (const std::wstring& id : manager->GetAllAddinIds()) {
        if (manager->IsAddinLoaded(id)) {
            Report(L"loaded " + id);
        }
    }
    for (const std::wstring& id : unload) {
        Report(L"unload " + id + L" " + std::to_wstring(static_cast<int>(manager->UnLoadAddin(id, nullptr))));
    }
    if (uninitialize) {
        manager->UninitializeAddins();
    }
    Report(L"done");
    return 0;
}
