// zant-addin run: a host's start-up through LoadAddins, told as it happens, then what is
// loaded and why the rest is not; optionally the time each add-in took and an unload pass.
#include "Commands.h"
#include "DependencyGraph.h"
#include "Descriptors.h"
#include "Json.h"
#include "LoadDiagnosis.h"
#include "ModuleCheck.h"
#include "Table.h"
#include "WarningReport.h"

#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinEventArgs.h"
#include "zant/addin/ExecutableDirectoryOverride.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace zant::tool {
namespace {

using Clock = std::chrono::steady_clock;

// One announcement of the manager: an event or a warning, and the add-in it concerns.
struct Announcement {
    Clock::time_point when;
    std::wstring id;  // empty when it concerns no add-in known by id
};

// The switch has no default, so a value outside the five named ones falls through to the last line
// and is shown as its number instead of being lost.
std::string ResultName(AddinResult result)
{
    switch (result) {
    case Succeeded: return "Succeeded";
    case NotLoaded: return "NotLoaded";
    case NotFound: return "NotFound";
    case Refused: return "Refused";
    case Failed: return "Failed";
    }
    return std::to_string(static_cast<int>(result));
}

// Three decimals, so 1.23456 comes out as "1.235 ms". snprintf cuts the text at the size of the
// buffer rather than writing past it.
std::string Milliseconds(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", ms);
    return text;
}

// The add-in a warning concerns: the id it names, or the add-in whose module it names. The
// missing-entry warning names neither: it concerns an add-in not loaded (yet) whose module file
// has no InitializeAddin, so those are named, read from their files.
std::wstring ConcernedAddin(const AddinManager& manager, const DebugWarning& warning,
                            std::map<std::wstring, bool>& exportsInitialize)
{
    // An id named by the warning itself wins; the slower lookups below run only when it names
    // none.
    const std::wstring id = WarningAddinId(warning);
    if (!id.empty()) {
        return id;
    }
    // The missing-entry warning. More than one add-in can match, so the result may be a list of
    // ids rather than a single one, and callers must not expect to find an add-in by it.
    if (IsManagerWarning(warning, 225)) {
        std::vector<std::string> candidates;
        for (const std::wstring& candidate : manager.GetAllAddinIds()) {
            const std::wstring module = manager.FindAddin(candidate)->GetModulePath();
            if (manager.IsAddinLoaded(candidate)) {
                continue;
            }
            // The cache is keyed by module path and lives as long as the run, so a module file is
            // inspected once however many of these warnings arrive or add-ins share it.
            const auto known = exportsInitialize.find(module);
            const bool exports = known != exportsInitialize.end() ? known->second
                                                                  : (exportsInitialize[module] = CheckModule(module).exportsInitialize);
            if (!exports) {
                candidates.push_back(Utf8(candidate));
            }
        }
        // Two candidates X and Y give the text "X or Y".
        return StringUtil::ToWString(Join(candidates, " or "));
    }
    // For other warnings the module path is the only clue left; without one, the empty result
    // means that no add-in is known.
    const std::wstring path = WarningPath(warning);
    if (path.empty()) {
        return std::wstring();
    }
    for (const std::wstring& candidate : manager.GetAllAddinIds()) {
        // The paths are compared as plain text, so the same file spelt differently does not match.
        // If several add-ins share a module, the first one listed is taken.
        if (manager.FindAddin(candidate)->GetModulePath() == path) {
            return candidate;
        }
    }
    return std::wstring();
}

// Adapts the manager's handler interface to a callable, so that RunCommand can handle events in a
// lambda that shares its local lists.
class EventPrinter final : public IAddinEventHandler {
public:
    explicit EventPrinter(std::function<void(AddinEventType, const std::wstring&)> onEvent) : m_onEvent(std::move(onEvent)) {}
    void On(IAddinEventArgs* args) override
    {
        // The pointer form of any_cast gives null when the data holds another type, where the
        // reference form would throw. Such an event is passed on with an empty id.
        const std::wstring* id = any_cast<std::wstring>(&args->GetData());
        m_onEvent(args->GetEventType(), id == nullptr ? std::wstring() : *id);
    }

private:
    std::function<void(AddinEventType, const std::wstring&)> m_onEvent;
};

// Dependants before dependencies, among the loaded add-ins.
std::vector<std::wstring> UnloadOrder(const AddinManager& manager)
{
    // Depth-first walk that appends an add-in after its dependencies and is reversed at the end.
    // If A needs B and B needs C, the walk collects C, B, A and the result is A, B, C.
    std::vector<std::wstring> order;
    std::set<std::wstring> visited;
    std::function<void(const std::wstring&)> visit = [&](const std::wstring& id) {
        // The id is marked before its dependencies are followed, so a cycle ends here instead of
        // recursing for ever, and a shared dependency is listed once.
        if (!visited.insert(id).second) {
            return;
        }
        if (const AddinInfo* info = manager.FindAddin(id)) {
            for (const std::wstring& dependency : info->GetDependencies()) {
                // The walk does not pass through a dependency that is not loaded; whatever is
                // loaded behind it is reached from the outer loop instead.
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

}  // namespace

// Registers a handler and a warning log, loads, works out times and diagnosis, and then reports.
// The text and JSON branches differ in when the unload pass runs, but both end by removing the
// handler and use the same rule for the exit status.
int RunCommand(Context& context)
{
    AddinManager& manager = context.manager;
    const bool json = context.options.json;
    std::ostream& out = context.out;
    // The zero point for the event times and for the profile, so the directory set-up below is
    // part of the measured total.
    const Clock::time_point start = Clock::now();

    // The manager resolves module paths (and the configuration directory) against the host's
    // directory, as it would inside the host.
    if (!context.options.hostDirectory.empty()) {
        // Has to come before GetAddinConfigDirectory below, whose answer depends on the host's
        // directory.
        internal::OverrideExecutableDirectory(context.directories.host);
    }
    std::wstring directory = manager.GetAddinConfigDirectory();  // the manager resolves it against the host's
    if (!context.options.directories.empty()) {
        // A directory from the command line is relative to the current directory of this process,
        // as a shell user expects, and not to the host. The first one given is the one loaded.
        directory = FilePath::GetAbsolutePath(context.options.directories.front(),
                                              os::FromNativePath(std::filesystem::current_path()));
    }

    struct EventRecord {
        std::string what;
        std::wstring id;
        double atMs;
    };
    std::vector<EventRecord> events;
    std::vector<Announcement> announcements;
    std::vector<CapturedWarning> warnings;
    // Runs parallel to warnings: entry i names what warnings[i] is about, so both must be appended
    // together.
    std::vector<std::wstring> concerned;  // per warning

    EventPrinter printer([&](AddinEventType type, const std::wstring& id) {
        const Clock::time_point now = Clock::now();
        // Only a load is charged to its add-in. Other events keep an empty id here, which puts the
        // stretch before them under "(other)".
        announcements.push_back({now, type == AddinLoaded ? id : std::wstring()});
        const double ms = std::chrono::duration<double, std::milli>(now - start).count();
        const char* what = type == AddinLoaded ? "loaded" : "unloading";
        events.push_back({what, id, ms});
        if (!json) {
            out << "event: " << what << " " << Utf8(id) << "\n";
        }
    });
    std::map<std::wstring, bool> exportsInitialize;  // by module path, read once
    WarningLog log([&](const CapturedWarning& captured) {
        const std::wstring id = ConcernedAddin(manager, captured.warning, exportsInitialize);
        // Uses the time recorded with the warning, not the time now, because ConcernedAddin may
        // just have spent time reading module files.
        announcements.push_back({captured.when, id});
        warnings.push_back(captured);
        // For display, the path stands in when no add-in is known. The announcement above keeps
        // the empty id, so its time still goes to "(other)" and not to a path.
        concerned.push_back(id.empty() ? WarningPath(captured.warning) : id);
        if (!json) {
            out << WarningText(captured.warning, concerned.back());
        }
    });
    // The printer is a local object registered by address, so it has to be removed before this
    // function returns; both branches below do that.
    manager.GetAddinEvent()->AddHandler(&printer);

    if (!json) {
        PrintDirectories(context.directories, out);
        out << "Loading the add-ins of " << Utf8(directory) << "\n";
    }
    manager.LoadAddins(directory);
    const WStringSet externals = manager.GetExternalAddinConfigDirectories();
    // The external directories are loaded only when the command line names no directory; naming
    // one restricts the run to it.
    if (context.options.directories.empty() && !externals.empty()) {
        if (!json) {
            out << "Loading the add-ins of the external configuration directories\n";
        }
        manager.LoadAddins(externals);
    }
    // Taken before the diagnosis and the unload pass, so neither counts as load time.
    const Clock::time_point end = Clock::now();

    // Each stretch between two announcements belongs to the add-in the later one concerns:
    // its dependencies announced themselves before it did, so their time is not in its own.
    std::map<std::wstring, double> ownTime;
    // With B loaded at 5 ms, A at 8 ms and the end at 9 ms, B gets 5, A gets 3 and "(other)" gets
    // 1.
    Clock::time_point previous = start;
    for (const Announcement& announcement : announcements) {
        if (announcement.when > end) {
            break;
        }
        // Added up rather than assigned, because one add-in can be concerned by several
        // announcements, such as a warning followed by its load.
        ownTime[announcement.id.empty() ? L"(other)" : announcement.id] +=
            std::chrono::duration<double, std::milli>(announcement.when - previous).count();
        previous = announcement.when;
    }
    // The tail after the last announcement belongs to no add-in. With it the stretches cover the
    // whole span, so the own times add up to the total, apart from rounding.
    ownTime[L"(other)"] += std::chrono::duration<double, std::milli>(end - previous).count();
    const double total = std::chrono::duration<double, std::milli>(end - start).count();

    // Made before any unloading, so the outcomes describe the state that loading left behind.
    const LoadDiagnosis diagnosis = DiagnoseLoad(manager, warnings);
    bool allLoaded = true;
    for (const AddinOutcome& outcome : diagnosis.outcomes) {
        // An add-in that is not loaded counts against the run only if it was expected to load.
        allLoaded = allLoaded && (outcome.loaded || !outcome.expected);
    }

    // The unload pass.
    struct UnloadStep {
        std::wstring id;
        // False when CanBeUnLoad said no and UnLoadAddin was therefore not called; result is then
        // set to Refused.
        bool attempted;
        AddinResult result;
        std::wstring reason;
    };
    std::vector<UnloadStep> steps;
    bool unloadsSucceeded = true;
    // Kept as a lambda because the two output forms need it at different points: JSON before
    // anything is written, text after the table of what was loaded.
    auto unloadPass = [&]() {
        if (!json) {
            out << "\nUnloading, dependants before dependencies\n";
        }
        // The order is worked out once, before the first unload, so each entry has to be checked
        // again when its turn comes.
        for (const std::wstring& id : UnloadOrder(manager)) {
            if (!manager.IsAddinLoaded(id)) {
                continue;  // add-in code unloaded it meanwhile
            }
            std::wstring reason;
            // A refusal is reported with its reason but leaves unloadsSucceeded alone, so it does
            // not change the exit status. Only an attempted unload that fails does.
            if (!manager.CanBeUnLoad(id, &reason)) {
                steps.push_back({id, false, Refused, reason});
                if (!json) {
                    out << Utf8(id) << " stays loaded: " << Utf8(reason) << "\n";
                }
                continue;
            }
            const AddinResult result = manager.UnLoadAddin(id, &reason);
            steps.push_back({id, true, result, reason});
            unloadsSucceeded = unloadsSucceeded && result == Succeeded;
            if (!json) {
                out << Utf8(id) << (result == Succeeded ? " uninitialised and unloaded"
                                                        : " not unloaded: UnLoadAddin gave " + ResultName(result))
                    << (reason.empty() ? "" : " (" + Utf8(reason) + ")") << "\n";
            }
        }
    };

    // Loading is over: the rest of the events are those of the unload pass.

    std::vector<std::pair<std::wstring, double>> profile(ownTime.begin(), ownTime.end());
    // The map yields its entries by id, and the stable sort keeps that order among equal times, so
    // ties are listed predictably.
    std::stable_sort(profile.begin(), profile.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (json) {
        // Runs before the writing starts, so that its events, warnings and steps can go into the
        // one document.
        if (context.options.unload) {
            unloadPass();
        }
        manager.GetAddinEvent()->RemoveHandler(&printer);
        const int status = allLoaded && unloadsSucceeded ? kExitClean : kExitProblems;
        JsonWriter rest;
        rest.BeginObject().Key("command").String("run");
        WriteDirectories(context.directories, rest);
        rest.Key("directory").String(directory).Key("events").BeginArray();
        for (const EventRecord& event : events) {
            rest.BeginObject().Key("event").String(event.what).Key("id").String(event.id).Key("atMs").Number(event.atMs)
                .EndObject();
        }
        rest.EndArray().Key("warnings").BeginArray();
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            // The same index serves both lists, since the log appends to them together.
            WriteWarning(rest, warnings[i].warning, concerned[i]);
        }
        rest.EndArray().Key("addins").BeginArray();
        for (const AddinOutcome& outcome : diagnosis.outcomes) {
            rest.BeginObject().Key("id").String(outcome.id).Key("loaded").Bool(outcome.loaded)
                .Key("intrinsic").Bool(outcome.intrinsic).Key("loadAtStartUp").Bool(outcome.loadAtStartUp)
                .Key("summary").String(outcome.summary).Key("causes").Strings(outcome.causes);
            if (context.options.profile) {
                const auto found = ownTime.find(outcome.id);
                // Zero means that no announcement concerned this add-in; the text table leaves the
                // cell empty in that case.
                rest.Key("ownTimeMs").Number(found == ownTime.end() ? 0.0 : found->second);
            }
            rest.EndObject();
        }
        rest.EndArray();
        if (context.options.profile) {
            // This list also holds "(other)" and any joined candidate ids, which match no entry of
            // the add-ins above, so it can account for more time than they do.
            rest.Key("profile").BeginObject().Key("totalMs").Number(total).Key("addins").BeginArray();
            for (const auto& entry : profile) {
                rest.BeginObject().Key("id").String(entry.first).Key("ownTimeMs").Number(entry.second).EndObject();
            }
            rest.EndArray().EndObject();
        }
        // The key is present only when an unload was asked for, so an empty array means that there
        // was nothing to unload.
        if (context.options.unload) {
            rest.Key("unload").BeginArray();
            for (const UnloadStep& step : steps) {
                rest.BeginObject().Key("id").String(step.id).Key("attempted").Bool(step.attempted)
                    .Key("result").String(ResultName(step.result)).Key("reason").String(step.reason).EndObject();
            }
            rest.EndArray();
        }
        rest.EndObject();
        out << rest.Text();
        return status;
    }

    out << "\n";
    std::vector<std::vector<std::string>> rows{{"id", "state", "kind", "why"}};
    if (context.options.profile) {
        // Position 3 puts the column before "why"; the rows below insert at the same position and
        // must stay in step with the heading.
        rows.front().insert(rows.front().begin() + 3, "own time");
    }
    for (const AddinOutcome& outcome : diagnosis.outcomes) {
        // Intrinsic takes precedence: an add-in that is also marked for start-up is still shown as
        // intrinsic.
        const std::string kind = outcome.intrinsic ? "intrinsic" : outcome.loadAtStartUp ? "start-up" : "on demand";
        std::vector<std::string> row{Utf8(outcome.id), outcome.loaded ? "loaded" : "not loaded", kind,
                                     Join(outcome.causes, "; ")};
        if (context.options.profile) {
            const auto found = ownTime.find(outcome.id);
            row.insert(row.begin() + 3, found == ownTime.end() ? "" : Milliseconds(found->second));
        }
        rows.push_back(row);
    }
    out << (diagnosis.outcomes.empty() ? std::string("no add-in is registered\n") : FormatTable(rows));
    for (const AddinOutcome& outcome : diagnosis.outcomes) {
        if (!outcome.summary.empty()) {
            out << outcome.summary << "\n";
        }
    }
    if (context.options.profile) {
        out << "\nOwn load times, slowest first (from one announcement of the manager to the next):\n";
        std::vector<std::vector<std::string>> times;
        for (const auto& entry : profile) {
            times.push_back({"  " + Utf8(entry.first), Milliseconds(entry.second)});
        }
        times.push_back({"  total", Milliseconds(total)});
        out << FormatTable(times);
    }
    // After the tables, so the lines of the unload pass follow a report that still describes the
    // loaded state.
    if (context.options.unload) {
        unloadPass();
    }
    // Removed only after the unload pass, whose events the printer also reports.
    manager.GetAddinEvent()->RemoveHandler(&printer);
    // Counted last, so warnings captured during the unload pass are included.
    if (!warnings.empty()) {
        out << "\n" << warnings.size() << " warning" << (warnings.size() == 1 ? "" : "s") << "\n";
    }
    return allLoaded && unloadsSucceeded ? kExitClean : kExitProblems;
}

}  // namespace zant::tool
