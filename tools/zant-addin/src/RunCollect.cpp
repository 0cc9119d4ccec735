// zant-addin run, the collecting part: a host's start-up through LoadAddins in this process,
// told as it happens, then an optional unload pass; the report it leaves.
#include "RunReport.h"

#include "ModuleCheck.h"
#include "Table.h"
#include "WarningReport.h"

#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinEventArgs.h"
#include "zant/addin/ExecutableDirectoryOverride.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

namespace zant::tool {
namespace {

using Clock = std::chrono::steady_clock;

// One announcement of the manager: an event or a warning, and the add-in it concerns.
struct Announcement {
    Clock::time_point when;
    std::wstring id;  // empty when it concerns no add-in known by id
};

// The add-in a warning concerns: the id it names, or the add-in whose module it names. The
// missing-entry warning names neither: it concerns an add-in not loaded (yet) whose module file
// has no InitializeAddin, so those are named, read from their files.
std::wstring ConcernedAddin(const AddinManager& manager, const DebugWarning& warning,
                            std::map<std::wstring, bool>& exportsInitialize)
{
    const std::wstring id = WarningAddinId(warning);
    if (!id.empty()) {
        return id;
    }
    if (IsManagerWarning(warning, warnings::Warning::InitializeEntryMissing)) {
        std::vector<std::string> candidates;
        for (const std::wstring& candidate : manager.GetAllAddinIds()) {
            const std::wstring module = manager.FindAddin(candidate)->GetModulePath();
            if (manager.IsAddinLoaded(candidate)) {
                continue;
            }
            const auto known = exportsInitialize.find(module);
            const bool exports = known != exportsInitialize.end() ? known->second
                                                                  : (exportsInitialize[module] = CheckModule(module).exportsInitialize);
            if (!exports) {
                candidates.push_back(StringUtil::ToString(candidate));
            }
        }
        return StringUtil::ToWString(Join(candidates, " or "));
    }
    const std::wstring path = WarningPath(warning);
    if (path.empty()) {
        return std::wstring();
    }
    for (const std::wstring& candidate : manager.GetAllAddinIds()) {
        if (manager.FindAddin(candidate)->GetModulePath() == path) {
            return candidate;
        }
    }
    return std::wstring();
}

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
// them as they happen, streams them to the parent, and times them for the profile.
class RunListener {
public:
    RunListener(const AddinManager& manager, std::ostream* live, ChannelWriter* channel, RunReport& report)
        : m_manager(manager), m_live(live), m_channel(channel), m_report(report), m_start(Clock::now())
    {
    }

    void OnEvent(AddinEventType type, const std::wstring& id)
    {
        const Clock::time_point now = Clock::now();
        m_announcements.push_back({now, type == AddinLoaded ? id : std::wstring()});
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

    void OnWarning(const CapturedWarning& captured)
    {
        const DebugWarning& warning = captured.warning;
        const std::wstring id = ConcernedAddin(m_manager, warning, m_exportsInitialize);
        m_announcements.push_back({captured.when, id});
        m_report.warnings.push_back({warning, id.empty() ? WarningPath(warning) : id});
        const std::wstring& concerns = m_report.warnings.back().concerns;
        if (m_live != nullptr) {
            *m_live << WarningText(warning, concerns);
        }
        if (m_channel != nullptr) {
            m_channel->Write({"warning", {warning.file, std::to_string(warning.line), warning.function,
                                          StringUtil::ToString(warning.message), StringUtil::ToString(concerns)}});
        }
    }

    const std::vector<Announcement>& Announcements() const { return m_announcements; }
    Clock::time_point Start() const { return m_start; }

private:
    const AddinManager& m_manager;
    std::ostream* m_live;
    ChannelWriter* m_channel;
    RunReport& m_report;
    Clock::time_point m_start;
    std::vector<Announcement> m_announcements;
    std::map<std::wstring, bool> m_exportsInitialize;  // by module path, read once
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

// Each stretch between two announcements belongs to the add-in the later one concerns: its
// dependencies announced themselves before it did, so their time is not in its own.
void Profile(const std::vector<Announcement>& announcements, Clock::time_point start, Clock::time_point end,
             RunReport& report)
{
    Clock::time_point previous = start;
    for (const Announcement& announcement : announcements) {
        if (announcement.when > end) {
            break;
        }
        report.ownTime[announcement.id.empty() ? L"(other)" : announcement.id] +=
            std::chrono::duration<double, std::milli>(announcement.when - previous).count();
        previous = announcement.when;
    }
    report.ownTime[L"(other)"] += std::chrono::duration<double, std::milli>(end - previous).count();
    report.totalMs = std::chrono::duration<double, std::milli>(end - start).count();
    report.profile.assign(report.ownTime.begin(), report.ownTime.end());
    std::stable_sort(report.profile.begin(), report.profile.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

// Every loaded add-in that may be unloaded, dependants before dependencies.
void UnloadPass(AddinManager& manager, std::ostream* live, RunReport& report)
{
    if (live != nullptr) {
        *live << "\nUnloading, dependants before dependencies\n";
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

}  // namespace

void CollectRun(Context& context, std::ostream* live, ChannelWriter* channel, RunReport& report)
{
    AddinManager& manager = context.manager;
    // The manager resolves module paths (and the configuration directory) against the host's
    // directory, as it would inside the host.
    if (!context.options.hostDirectory.empty()) {
        internal::OverrideExecutableDirectory(context.directories.host);
    }
    report.directory = RunDirectory(context, report.directoryExists);
    RunListener listener(manager, live, channel, report);
    EventPrinter printer([&](AddinEventType type, const std::wstring& id) { listener.OnEvent(type, id); });
    WarningLog log([&](const CapturedWarning& captured) { listener.OnWarning(captured); });
    manager.GetAddinEvent()->AddHandler(&printer);
    // While the report is JSON, what add-in code prints goes to standard error.
    const int savedOutput = context.options.json ? os::RedirectStandardOutputToError() : -1;

    LoadBatches(context, report.directory, live);
    Profile(listener.Announcements(), listener.Start(), Clock::now(), report);
    report.diagnosis = DiagnoseLoad(manager, log.All());
    bool allLoaded = true;
    for (const AddinOutcome& outcome : report.diagnosis.outcomes) {
        allLoaded = allLoaded && (outcome.loaded || !outcome.expected);
    }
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
    report.status = allLoaded && report.unloadsSucceeded && report.directoryExists ? kExitClean : kExitProblems;
}

}  // namespace zant::tool
