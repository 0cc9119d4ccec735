// zant-addin journal: what a crash guard journal holds, read without taking, locking or changing
// it; with --clear, the journal cleared the way a host's start clears it.
#include "Commands.h"
#include "Json.h"
#include "RunReport.h"
#include "WarningLog.h"
#include "WarningReport.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/FilePath.h"

#include <filesystem>

namespace zant::tool {

int JournalCommand(Context& context)
{
    const Options& options = context.options;
    const WarningLog log;
    JournalFinding journal;
    journal.path = FilePath::GetAbsolutePath(options.directories.front(), os::FromNativePath(std::filesystem::current_path()));
    journal.opened = AddinManager::ReadCrashJournal(journal.path, journal.lastRun, &journal.held);
    // Clearing takes the journal as a host does (refused while a process holds it, and for
    // anything that is not a journal) and lets it go at once: it is left cleared.
    bool cleared = false;
    if (options.clear && journal.opened) {
        cleared = AddinManager::EnableCrashGuard(journal.path);
        AddinManager::DisableCrashGuard();
    }
    // A step a running holder has under way is no death.
    const bool clean =
        journal.opened && (options.clear ? cleared : journal.held || journal.lastRun.step == AddinGuardStep::None);
    const int status = clean ? kExitClean : kExitProblems;
    if (options.json) {
        JsonWriter json;
        BeginJsonReport(json, Command::Journal);
        WriteJournal("journal", journal, json);
        if (options.clear) {
            json.Key("cleared").Bool(cleared);
        }
        json.Key("warnings").BeginArray();
        for (const CapturedWarning& captured : log.All()) {
            WriteWarning(json, FromDebugWarning(captured.warning, std::wstring()));
        }
        json.EndArray().Key("status").Number(static_cast<long long>(status)).EndObject();
        context.out << json.Text();
        return status;
    }
    // Read outside every call of the manager (ReadCrashJournal takes none), or with no observer
    // to hear them: the warnings as they came, each explained by its row.
    for (const CapturedWarning& captured : log.All()) {
        context.out << WarningText(FromDebugWarning(captured.warning, std::wstring()));
    }
    context.out << JournalLine(journal);
    if (options.clear && journal.opened) {
        context.out << (cleared ? "Cleared: the next start using it learns nothing from it\n"
                                : "Not cleared (see the warning)\n");
    }
    return status;
}

}  // namespace zant::tool
