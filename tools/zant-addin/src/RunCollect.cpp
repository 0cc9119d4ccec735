// zant-addin run, the collecting part: a host's start-up through LoadAddins in this process,
// told as it happens, then an optional unload pass; the report it leaves.
#include "RunReport.h"

#include "Descriptors.h"
#include "RunProgress.h"
#include "Table.h"
#include "WarningReport.h"

#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinEventArgs.h"
#include "zant/addin/internal/ExecutableDirectoryOverride.h"
#include "zant/os/OsLayer.h"
#include "zant/os/Process.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

namespace zant::tool {
namespace {

using Clock = std::chrono::steady_clock;

class EventPrinter final : public IAddinEventHandler {
public:
    explicit EventPrinter(std::function<void(AddinEventType, const std::wstring&)> onEvent) : m_onEvent(std::move(onEvent)) {}
    void On(IAddinEventArgs* args) override
    {
        const std::wstring* id = any_cast<std::wstring>(&args->GetData());
        m_onEvent(args->GetEventType(), id == nullptr ? std::wstring() : *id);
    }

private:
    std::function<void(AddinEventType, const std::wstring&)> m_onEvent;
};

// Hears the manager's events and warnings while a run loads: keeps them in the report, prints
// them as they happen and streams them to the parent. The manager's warnings come as its records,
// each just before the debug message service gets it; a warning that comes without one is from
// elsewhere (the platform's module loader, about the add-in whose load is under way) or made
// where the manager makes no record (a journal read outside every call).
class RunListener {
public:
    RunListener(std::ostream* live, ChannelWriter* channel, RunReport& report)
        : m_live(live), m_channel(channel), m_report(report), m_start(Clock::now())
    {
    }

    void OnEvent(AddinEventType type, const std::wstring& id)
    {
        const Clock::time_point now = Clock::now();
        m_report.events.push_back({type == AddinLoaded ? "loaded" : "unloading", id,
                                   std::chrono::duration<double, std::milli>(now - m_start).count()});
        const RunEvent& event = m_report.events.back();
        if (m_live != nullptr) {
            *m_live << "event: " << event.what << " " << Utf8(id) << "\n";
        }
        if (m_channel != nullptr) {
            m_channel->Write({"event", {event.what, StringUtil::ToString(id), std::to_string(event.atMs)}});
        }
    }

    void OnRecord(const AddinWarningRecord& record)
    {
        // A refusal is no warning: the unload pass's lines give the reason.
        if (record.kind != AddinNoticeKind::Warning) {
            return;
        }
        m_recorded = record;
        m_awaiting = true;
        Keep(FromRecord(record));
    }

    void OnDebugWarning(const CapturedWarning& captured)
    {
        const bool recorded = m_awaiting && SameWarning(m_recorded, captured.warning);
        m_awaiting = false;
        if (recorded) {
            return;  // kept as its record
        }
        const bool manager = captured.warning.file == "AddinManager";
        Keep(FromDebugWarning(captured.warning, manager ? m_outside : LoadingNow()));
    }

    /// What a warning of the manager made outside every call concerns meanwhile (the journal read).
    void OutsideCallsConcern(const std::wstring& concerns) { m_outside = concerns; }

private:
    void Keep(ToolWarning shown)
    {
        m_report.warnings.push_back(std::move(shown));
        const ToolWarning& warning = m_report.warnings.back();
        if (m_live != nullptr) {
            *m_live << WarningText(warning);
        }
        if (m_channel != nullptr) {
            m_channel->Write({"warning", {warning.warning.file, std::to_string(warning.warning.line),
                                          warning.warning.function, StringUtil::ToString(warning.warning.message),
                                          StringUtil::ToString(warning.concerns), warning.why}});
        }
    }

    // The add-in whose load step is under way, innermost, or empty.
    std::wstring LoadingNow() const
    {
        for (auto it = m_report.steps.rbegin(); it != m_report.steps.rend(); ++it) {
            if (!it->finished) {
                return it->step.id;
            }
        }
        return std::wstring();
    }

    std::ostream* m_live;
    ChannelWriter* m_channel;
    RunReport& m_report;
    Clock::time_point m_start;
    AddinWarningRecord m_recorded;  // the last record, until its warning comes
    bool m_awaiting = false;
    std::wstring m_outside;
};

// Dependants before dependencies, among the loaded add-ins.
std::vector<std::wstring> UnloadOrder(const AddinManager& manager)
{
    std::vector<std::wstring> order;
    std::set<std::wstring> visited;
    std::function<void(const std::wstring&)> visit = [&](const std::wstring& id) {
        if (!visited.insert(id).second) {
            return;
        }
        if (const AddinInfo* info = manager.FindAddin(id)) {
            for (const std::wstring& dependency : info->GetDependencies()) {
                if (manager.IsAddinLoaded(dependency)) {
                    visit(dependency);
                }
            }
        }
        order.push_back(id);
    };
    for (const std::wstring& id : manager.GetAllAddinIds()) {
        if (manager.IsAddinLoaded(id)) {
            visit(id);
        }
    }
    std::reverse(order.begin(), order.end());
    return order;
}

// The own times the observer measured, slowest first.
void Profile(RunReport& report)
{
    report.profile.assign(report.ownTime.begin(), report.ownTime.end());
    std::stable_sort(report.profile.begin(), report.profile.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

// Every loaded add-in that may be unloaded, dependants before dependencies.
void UnloadPass(AddinManager& manager, std::ostream* live, RunReport& report)
{
    if (live != nullptr) {
        // Not the order of a host's shutdown, which the report must not pass for.
        *live << "\nUnloading, dependants before dependencies\n"
                 "(a host's UninitializeAddins calls UnInitializeAddin dependencies first and frees nothing)\n";
    }
    for (const std::wstring& id : UnloadOrder(manager)) {
        if (!manager.IsAddinLoaded(id)) {
            continue;  // add-in code unloaded it meanwhile
        }
        UnloadStep step{id, false, Refused, std::wstring()};
        if (manager.CanBeUnLoad(id, &step.reason)) {
            step.attempted = true;
            step.result = manager.UnLoadAddin(id, &step.reason);
            report.unloadsSucceeded = report.unloadsSucceeded && step.result == Succeeded;
        }
        report.unloads.push_back(step);
        if (live != nullptr) {
            *live << UnloadLine(step);
        }
    }
}

// The directory LoadAddins is given, and whether it is there (against the host's directory, as
// the manager resolves it).
std::wstring RunDirectory(const Context& context, bool& exists)
{
    std::wstring directory = context.manager.GetAddinConfigDirectory();
    if (!context.options.directories.empty()) {
        directory = FilePath::GetAbsolutePath(context.options.directories.front(),
                                              os::FromNativePath(std::filesystem::current_path()));
    }
    exists = FileInfo(FilePath::GetAbsolutePath(directory, context.directories.host)).IsDirectory();
    return directory;
}

// A journal finding told at the top of the report, and to the parent as the record `kind`.
void TellJournal(const char* kind, const std::string& line, const JournalFinding& journal, std::ostream* live,
                 ChannelWriter* channel)
{
    if (live != nullptr) {
        *live << line;
    }
    if (channel != nullptr) {
        channel->Write({kind, {StringUtil::ToString(journal.path), journal.opened ? "1" : "0",
                               std::to_string(static_cast<int>(journal.lastRun.step)),
                               StringUtil::ToString(journal.lastRun.id), StringUtil::ToString(journal.lastRun.name),
                               journal.held ? "1" : "0"}});
    }
}

// --journal: what the file (against the current directory) holds, read without taking or
// changing it, so that pointing the tool at a host's journal leaves the host its record.
void ReadGuardJournal(const Context& context, std::ostream* live, ChannelWriter* channel, RunListener& listener,
                      RunReport& report)
{
    report.guarded = true;
    report.journal.path = FilePath::GetAbsolutePath(context.options.journal, os::FromNativePath(std::filesystem::current_path()));
    listener.OutsideCallsConcern(report.journal.path);
    report.journal.opened = AddinManager::ReadCrashJournal(report.journal.path, report.journal.lastRun, &report.journal.held);
    listener.OutsideCallsConcern(std::wstring());
    TellJournal("journal", JournalLine(report.journal), report.journal, live, channel);
}

// --record-journal: the guard enabled with the run's own journal. Taking a journal clears it,
// so one that names a run that died is refused instead: clearing it is `journal --clear`.
void RecordIntoJournal(const Context& context, std::ostream* live, ChannelWriter* channel, RunListener& listener,
                       RunReport& report)
{
    report.recording = true;
    JournalFinding& record = report.record;
    record.path = FilePath::GetAbsolutePath(context.options.recordJournal, os::FromNativePath(std::filesystem::current_path()));
    const bool there = os::QueryPathKind(record.path) != os::PathKind::None;
    bool held = false;
    listener.OutsideCallsConcern(record.path);
    const bool read = there && AddinManager::ReadCrashJournal(record.path, record.lastRun, &held);
    listener.OutsideCallsConcern(std::wstring());
    if (!there || (read && (held || record.lastRun.step == AddinGuardStep::None))) {
        record.lastRun = AddinGuardRecord{};  // a holder's step is no death: taking it is refused (723)
        record.opened = AddinManager::EnableCrashGuard(record.path);
    }
    TellJournal("record-journal", RecordJournalLine(record), record, live, channel);
}

// --load: each add-in loaded on demand after the batch, as a host's command would.
void LoadOnDemand(Context& context, std::ostream* live, RunReport& report)
{
    for (const std::wstring& id : context.options.load) {
        const AddinResult result = context.manager.LoadAddin(id);
        report.loads.push_back({id, result});
        if (live != nullptr) {
            *live << "LoadAddin(" << Utf8(id) << ") gave " << ResultName(result) << "\n";
        }
    }
}

// What the run's own options change in the diagnosis: an add-in passed over is not expected to
// load, and says why; one asked for with --load is, and a failed one says what LoadAddin gave.
void AdjustForOptions(const Options& options, RunReport& report)
{
    // A dependant of an add-in passed over names that, not a failed load.
    const auto passedOver = [&](std::string& text) {
        for (const std::wstring& id : options.noload) {
            const std::string failed = "its dependency " + Utf8(id) + " is not loaded (its load failed (see the warnings above))";
            for (std::size_t at; (at = text.find(failed)) != std::string::npos;) {
                text.replace(at, failed.size(), "its dependency " + Utf8(id) + " is passed over (--noload)");
            }
        }
    };
    for (AddinOutcome& outcome : report.diagnosis.outcomes) {
        for (std::string& cause : outcome.causes) {
            passedOver(cause);
        }
        passedOver(outcome.summary);
        const auto asked = std::find_if(report.loads.begin(), report.loads.end(),
                                        [&](const OnDemandLoad& load) { return load.id == outcome.id; });
        if (std::find(options.noload.begin(), options.noload.end(), outcome.id) != options.noload.end() && !outcome.loaded) {
            outcome.expected = false;
            outcome.causes = {"it is passed over (--noload)"};
            outcome.summary = Utf8(outcome.id) + " not loaded: " + outcome.causes.front();
        } else if (asked != report.loads.end()) {
            outcome.expected = true;
            std::vector<std::string>& causes = outcome.causes;
            causes.erase(std::remove(causes.begin(), causes.end(), "it is loaded on demand only"), causes.end());
            if (!outcome.loaded && causes.empty()) {
                causes.push_back("LoadAddin gave " + ResultName(asked->result));
            }
            if (!causes.empty()) {
                outcome.summary = Utf8(outcome.id) + (outcome.loaded ? " loaded, but " : " not loaded: ") + Join(causes, "; ");
            }
        }
    }
}

// The host's start-up: the one directory, then the external directories as one batch.
void LoadBatches(Context& context, const std::wstring& directory, std::ostream* live)
{
    if (live != nullptr) {
        PrintDirectories(context.directories, *live);
        *live << "Loading the add-ins of " << Utf8(directory) << "\n";
    }
    context.manager.LoadAddins(directory);
    const WStringSet externals = context.manager.GetExternalAddinConfigDirectories();
    if (context.options.directories.empty() && !externals.empty()) {
        if (live != nullptr) {
            *live << "Loading the add-ins of the external configuration directories\n";
        }
        context.manager.LoadAddins(externals);
    }
}

// What the system loader refused, by add-in, as the load steps' causes told it: the last step's
// word for each.
LoaderRefusals LoaderRefusalsOf(const std::vector<RunStep>& steps)
{
    LoaderRefusals refusals;
    for (const RunStep& step : steps) {
        const AddinLoadCause cause = step.outcome.cause;
        if (step.finished && (cause == AddinLoadCause::ModuleRefused || cause == AddinLoadCause::ModuleCutShort)) {
            refusals[step.step.id] = step.outcome.detail;
        }
    }
    return refusals;
}

// Whether the loading went as the host wants it: the journals read and taken (when asked for),
// every add-in expected to load loaded, and every --load succeeded.
bool AllLoaded(const RunReport& report)
{
    bool allLoaded = (report.journal.opened || !report.guarded) && (report.record.opened || !report.recording);
    for (const AddinOutcome& outcome : report.diagnosis.outcomes) {
        allLoaded = allLoaded && (outcome.loaded || !outcome.expected);
    }
    for (const OnDemandLoad& load : report.loads) {
        allLoaded = allLoaded && load.result == Succeeded;
    }
    return allLoaded;
}

}  // namespace

void CollectRun(Context& context, std::ostream* live, ChannelWriter* channel, RunReport& report)
{
    AddinManager& manager = context.manager;
    // The manager resolves module paths (and the configuration directory) against the host's
    // directory, as it would inside the host.
    if (!context.options.hostDirectory.empty() || !context.options.hostExecutable.empty()) {
        internal::OverrideExecutableDirectory(context.directories.host);
    }
    report.directory = RunDirectory(context, report.directoryExists);
    RunListener listener(live, channel, report);
    EventPrinter printer([&](AddinEventType type, const std::wstring& id) { listener.OnEvent(type, id); });
    const WarningLog log([&](const CapturedWarning& captured) { listener.OnDebugWarning(captured); });
    manager.GetAddinEvent()->AddHandler(&printer);
    // While the report is JSON, what add-in code prints goes to standard error.
    const int savedOutput = context.options.json ? os::RedirectStandardOutputToError() : -1;

    RunProgress progress(context.options.json ? nullptr : live, channel, report,
                         [&](const AddinWarningRecord& record) { listener.OnRecord(record); });
    AddinManager::SetLoadObserver(&progress);
    if (!context.options.journal.empty()) {
        ReadGuardJournal(context, live, channel, listener, report);
    }
    if (!context.options.recordJournal.empty()) {
        RecordIntoJournal(context, live, channel, listener, report);
    }
    if (!context.options.noload.empty()) {
        AddinManager::SetDisabledAddins(WStringSet(context.options.noload.begin(), context.options.noload.end()));
    }
    // The host's cache, keyed by the host's executable as in the host; its warning, if any, is
    // one of the run's.
    if (!context.options.cache.empty()) {
        if (context.directories.hostExecutableGiven) {
            internal::OverrideHostExecutable(context.directories.hostExecutable);
        }
        AddinManager::EnableDescriptorCache(AbsolutePath(context.options.cache));
    }

    LoadBatches(context, report.directory, live);
    LoadOnDemand(context, live, report);
    Profile(report);
    report.diagnosis = DiagnoseLoad(manager, LoaderRefusalsOf(report.steps),
                                    context.directories.hostExecutableGiven ? context.directories.hostExecutable
                                                                            : std::wstring());
    AdjustForOptions(context.options, report);
    const bool allLoaded = AllLoaded(report);
    if (live != nullptr) {
        RenderRunTable(report, context.options, *live);
    }
    if (context.options.unload) {
        UnloadPass(manager, live, report);
    }
    if (savedOutput >= 0) {
        os::RestoreStandardOutput(savedOutput);
    }
    manager.GetAddinEvent()->RemoveHandler(&printer);
    AddinManager::SetLoadObserver(nullptr);
    // The run's own journal is left cleared: the run ended.
    AddinManager::DisableCrashGuard();
    AddinManager::DisableDescriptorCache();
    AddinManager::SetDisabledAddins(WStringSet());
    report.status = allLoaded && report.unloadsSucceeded && report.directoryExists ? kExitClean : kExitProblems;
}

}  // namespace zant::tool
