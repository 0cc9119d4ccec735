// A small host for the crash guard's child-process tests: enables the guard, passes over the ids
// it is given, runs a batch, and reports each thing it learns as a line of its report file as
// soon as it learns it, so that a report cut short by a crash still says how far it got.
//   GuardHost --config DIR --journal FILE --report FILE [--disable ID]... [--uninitialize]
#include "zant/addin/AddinManager.h"
#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/Warnings.h"

#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

std::string g_report;

void Report(const std::wstring& line)
{
    std::ofstream(zant::test::Native(zant::StringUtil::ToWString(g_report)), std::ios::app | std::ios::binary)
        << zant::StringUtil::ToString(line) << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    // The crashes are the point: no core files.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#endif
    std::wstring config, journal;
    zant::WStringSet disabled;
    bool uninitialize = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const std::wstring value = i + 1 < argc ? zant::StringUtil::ToWString(argv[i + 1]) : std::wstring();
        if (option == "--config") {
            config = value, ++i;
        } else if (option == "--journal") {
            journal = value, ++i;
        } else if (option == "--report") {
            g_report = argv[++i];
        } else if (option == "--disable") {
            disabled.insert(value), ++i;
        } else if (option == "--uninitialize") {
            uninitialize = true;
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
    if (!zant::AddinManager::EnableCrashGuard(journal, &lastRun)) {
        return 3;
    }
    Report(L"last " + std::to_wstring(static_cast<int>(lastRun.step)) + L" " + lastRun.id + L"\t" + lastRun.name);
    zant::AddinManager::SetDisabledAddins(disabled);

    zant::IAddinManager* manager = zant::IAddinManager::Get();
    manager->LoadAddins(zant::WStringSet{config});
    for (const std::wstring& id : manager->GetAllAddinIds()) {
        if (manager->IsAddinLoaded(id)) {
            Report(L"loaded " + id);
        }
    }
    if (uninitialize) {
        manager->UninitializeAddins();
    }
    Report(L"done");
    return 0;
}
