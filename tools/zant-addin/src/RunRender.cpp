// zant-addin run, the rendering part: the closing table as text, the whole report as JSON, and
// the report of a child process that did not finish.
#include "RunReport.h"

#include "Json.h"
#include "RunProgress.h"
#include "Table.h"
#include "WarningReport.h"

#include "zant/platform/FilePath.h"

#include <cstdio>

namespace zant::tool {
namespace {

// Turns a collected run into its final output, as a text table or as one JSON document, and does
// the same for a child process that ended before reporting. The text and JSON paths read the same
// report structures and share the helpers that name results, journals and ends. The JSON writers
// each append members to the object the caller has open, so they must be called between its
// opening and its EndObject. Nothing here changes the report; the two JSON renderers build the
// whole text first and send it to the stream once.
std::string Milliseconds(double ms)
{
    char text[32];
    // Three decimals, so 12.5 gives "12.500 ms". snprintf never writes past the buffer and cuts a
    // longer text short.
    std::snprintf(text, sizeof text, "%.3f ms", ms);
    return text;
}

std::string Kind(const AddinOutcome& outcome)
{
    // Intrinsic is tested first, so an intrinsic add-in that also has loadAtStartUp set is shown
    // as intrinsic.
    return outcome.intrinsic ? "intrinsic" : outcome.loadAtStartUp ? "start-up" : "on demand";
}

void WriteEvents(const std::vector<RunEvent>& events, JsonWriter& json)
{
    json.Key("events").BeginArray();
    for (const RunEvent& event : events) {
        json.BeginObject().Key("event").String(event.what).Key("id").String(event.id).Key("atMs").Number(event.atMs)
            .EndObject();
    }
    json.EndArray();
}

void WriteWarnings(const std::vector<ToolWarning>& warnings, JsonWriter& json)
{
    json.Key("warnings").BeginArray();
    for (const ToolWarning& warning : warnings) {
        WriteWarning(json, warning);
    }
    json.EndArray();
}

void WriteLoads(const RunReport& report, const Options& options, JsonWriter& json)
{
    // The two members appear only if their option was given, so a reader can tell "not asked for"
    // from an empty result. The first repeats the option's ids, while the second gives the results
    // the run recorded.
    if (!options.noload.empty()) {
        json.Key("noload").BeginArray();
        for (const std::wstring& id : options.noload) {
            json.String(id);
        }
        json.EndArray();
    }
    if (!options.load.empty()) {
        json.Key("loads").BeginArray();
        for (const OnDemandLoad& load : report.loads) {
            json.BeginObject().Key("id").String(load.id).Key("result").String(ResultName(load.result)).EndObject();
        }
        json.EndArray();
    }
}

void WriteOutcomes(const RunReport& report, bool profile, JsonWriter& json)
{
    json.Key("addins").BeginArray();
    for (const AddinOutcome& outcome : report.diagnosis.outcomes) {
        json.BeginObject().Key("id").String(outcome.id).Key("loaded").Bool(outcome.loaded)
            .Key("intrinsic").Bool(outcome.intrinsic).Key("loadAtStartUp").Bool(outcome.loadAtStartUp)
            .Key("summary").String(outcome.summary).Key("causes").Strings(outcome.causes);
        if (profile) {
            // An add-in with no measured time is written as 0, which keeps the member a number.
            // The text table leaves that cell blank instead.
            const auto found = report.ownTime.find(outcome.id);
            json.Key("ownTimeMs").Number(found == report.ownTime.end() ? 0.0 : found->second);
        }
        json.EndObject();
    }
    json.EndArray();
}

void WriteProfileAndUnloads(const RunReport& report, const Options& options, JsonWriter& json)
{
    if (options.profile) {
        json.Key("profile").BeginObject().Key("totalMs").Number(report.totalMs).Key("addins").BeginArray();
        // Written in the order the report holds them; no sorting happens here.
        for (const auto& entry : report.profile) {
            json.BeginObject().Key("id").String(entry.first).Key("ownTimeMs").Number(entry.second).EndObject();
        }
        json.EndArray().EndObject();
    }
    if (options.unload) {
        json.Key("unload").BeginArray();
        for (const UnloadStep& step : report.unloads) {
            // The result is written even when nothing was attempted, and its default is Succeeded,
            // so a reader must look at "attempted" first.
            json.BeginObject().Key("id").String(step.id).Key("attempted").Bool(step.attempted)
                .Key("result").String(ResultName(step.result)).Key("reason").String(step.reason).EndObject();
        }
        json.EndArray();
    }
}

// "the process was killed by signal 11 (Segmentation fault)", "the process ended with status 3",
// "it was stopped after 60 s without progress (--timeout)".
std::string EndText(const RunDeath& death)
{
    // Tested first because a child stopped for its timeout also has an end of its own, and the
    // timeout is the reason worth telling.
    if (death.timedOut) {
        return "it was stopped after " + Seconds(death.timeoutSeconds) + " without progress (--timeout)";
    }
    if (death.end.way == os::ProcessEnd::Way::Signalled) {
        return "the process was killed by signal " + std::to_string(death.end.code) +
               (death.fault.empty() ? std::string() : " (" + death.fault + ")");
    }
    // The fault is added in brackets only when known: code 3 and the fault "exit() was called"
    // give "the process ended with status 3 (exit() was called)".
    return "the process ended with status " + std::to_string(death.end.code) +
           (death.fault.empty() ? std::string() : " (" + death.fault + ")");
}

// The add-in under way: as the child's last words named it, else that of the innermost step the
// child started and did not finish (a child killed outright says nothing itself).
std::wstring Underway(const RunDeath& death)
{
    // The || binds tighter than the ?:, so the child's own word wins whenever there is one. If
    // that and the open list are both empty the result is empty, and back() is never called on an
    // empty vector.
    return !death.underway.empty() || death.open.empty() ? death.underway : death.open.back().id;
}

}  // namespace

std::string Seconds(double seconds)
{
    char text[32];
    // %g drops trailing zeros and keeps six significant digits, so 90.0 gives "90 s" and 0.25
    // gives "0.25 s".
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

std::string ResultName(AddinResult result)
{
    switch (result) {
    case Succeeded: return "Succeeded";
    case NotLoaded: return "NotLoaded";
    case NotFound: return "NotFound";
    case Refused: return "Refused";
    case Failed: return "Failed";
    }
    // A result outside the named ones is still reported, as its number.
    return std::to_string(static_cast<int>(result));
}

namespace {

// Where a run that a journal names died, or is now: "in the InitializeAddin of X (X's name)".
std::string DeathText(const AddinGuardRecord& last)
{
    // The name is added only if it says more than the id: id "Geo" with name "Geometry" gives "Geo
    // (Geometry)", while an equal or empty name gives just "Geo".
    const std::string addin = Utf8(last.id) + (last.name.empty() || last.name == last.id ? "" : " (" + Utf8(last.name) + ")");
    switch (last.step) {
    // The callers deal with None before they call, so this case only completes the switch. It
    // would fall to the numbered text below, along with any step value not listed.
    case AddinGuardStep::None: break;
    case AddinGuardStep::LoadModule: return "while the module of " + addin + " was being loaded";
    case AddinGuardStep::InitializeAddin: return "in the InitializeAddin of " + addin;
    case AddinGuardStep::UnInitializeAddin: return "in the UnInitializeAddin of " + addin;
    case AddinGuardStep::AddinLoadedEvent: return "in a handler of the AddinLoaded event of " + addin;
    case AddinGuardStep::AddinUnloadingEvent: return "in a handler of the AddinUnloading event of " + addin;
    case AddinGuardStep::FreeModule: return "while the module of " + addin + " was being freed (its static destructors)";
    }
    return "in step " + std::to_string(static_cast<int>(last.step)) + " of " + addin;
}

}  // namespace

std::string JournalLine(const JournalFinding& journal)
{
    const std::string path = Utf8(journal.path);
    // Comes first because lastRun says nothing about a journal that could not be read.
    if (!journal.opened) {
        return "Crash guard: the journal " + path + " could not be read (see the warning)\n";
    }
    const AddinGuardRecord& last = journal.lastRun;
    // Must come before the two cases below: while a process holds the journal, lastRun is a step
    // still under way, and calling it a death or a clean end would be wrong.
    if (journal.held) {
        return "Crash guard: journal " + path + "; a running process holds it" +
               (last.step == AddinGuardStep::None ? std::string(", with no add-in step under way")
                                                  : ", now " + DeathText(last)) +
               "\n";
    }
    // With nobody holding the journal, no recorded step means the last run left none open.
    if (last.step == AddinGuardStep::None) {
        return "Crash guard: journal " + path + "; the last run using it ended cleanly\n";
    }
    // What is left is a step that was begun and never closed, so the line ends with the option
    // that skips that add-in, ready to copy.
    return "Crash guard: journal " + path + "; the last run using it died " + DeathText(last) + " (--noload " +
           Utf8(last.id) + " passes it over)\n";
}

std::string RecordJournalLine(const JournalFinding& record)
{
    const std::string path = Utf8(record.path);
    if (record.opened) {
        return "Crash guard: this run records into the journal " + path + "\n";
    }
    // Not opened has two causes, told apart by the record: a step in it means the journal was
    // refused for naming a run that died, and None means it could not be taken at all.
    if (record.lastRun.step != AddinGuardStep::None) {
        return "Crash guard: the journal " + path + " names a run that died " + DeathText(record.lastRun) +
               "; this run does not record into it (read it with --journal, clear it with zant-addin journal "
               "--clear); loading without the guard\n";
    }
    return "Crash guard: the journal " + path + " could not be taken (see the warning); loading without the guard\n";
}

void WriteJournal(const char* key, const JournalFinding& journal, JsonWriter& json)
{
    json.Key(key).BeginObject().Key("path").String(journal.path).Key("opened").Bool(journal.opened)
        .Key("held").Bool(journal.held).Key("lastRun");
    // None becomes null, so a reader tests one member and need not know the step's word for
    // "nothing". The key is already written, so each branch must write exactly one value.
    if (journal.lastRun.step == AddinGuardStep::None) {
        json.Null();
    } else {
        json.BeginObject().Key("step").String(GuardStepName(journal.lastRun.step)).Key("id").String(journal.lastRun.id)
            .Key("name").String(journal.lastRun.name).EndObject();
    }
    json.EndObject();
}

void WriteSteps(const std::vector<RunStep>& steps, JsonWriter& json)
{
    // Converts to fractional milliseconds, so 1,500,000 ns is written as 1.5.
    const auto ms = [](std::chrono::nanoseconds time) { return std::chrono::duration<double, std::milli>(time).count(); };
    json.Key("steps").BeginArray();
    for (const RunStep& each : steps) {
        const AddinLoadStep& step = each.step;
        json.BeginObject().Key("id").String(step.id).Key("name").String(step.name)
            .Key("kind").String(StepKindName(step.kind)).Key("dependant").String(step.dependant)
            .Key("index").Number(static_cast<long long>(step.index)).Key("count").Number(static_cast<long long>(step.count))
            .Key("attempt").Number(static_cast<long long>(step.attempt)).Key("depth").Number(static_cast<long long>(step.depth))
            .Key("alreadyLoaded").Bool(step.alreadyLoaded).Key("result");
        // An unfinished step has the same members with null in them, which keeps its default
        // outcome from being read as a real result. The "result" key is already written, so both
        // branches have to begin with its value.
        if (each.finished) {
            json.String(ResultName(each.outcome.result)).Key("ownTimeMs").Number(ms(each.outcome.ownTime))
                .Key("wallTimeMs").Number(ms(each.outcome.wallTime));
        } else {
            json.Null().Key("ownTimeMs").Null().Key("wallTimeMs").Null();
        }
        json.EndObject();
    }
    json.EndArray();
}

std::string UnloadLine(const UnloadStep& step)
{
    // The result means nothing when no unload was tried, so only the reason is given.
    if (!step.attempted) {
        return Utf8(step.id) + " stays loaded: " + Utf8(step.reason) + "\n";
    }
    // A reason can follow success as well as failure, and the brackets are left out when it is
    // empty.
    return Utf8(step.id) +
           (step.result == Succeeded ? " uninitialised and unloaded" : " not unloaded: UnLoadAddin gave " + ResultName(step.result)) +
           (step.reason.empty() ? "" : " (" + Utf8(step.reason) + ")") + "\n";
}

void RenderRunTable(const RunReport& report, const Options& options, std::ostream& out)
{
    out << "\n";
    std::vector<std::vector<std::string>> rows{{"id", "state", "kind", "why"}};
    if (options.profile) {
        // Position 3 lies between "kind" and "why". The rows below insert their cell at the same
        // position, and both must move together or the cells end up under the wrong headings.
        rows.front().insert(rows.front().begin() + 3, "own time");
    }
    for (const AddinOutcome& outcome : report.diagnosis.outcomes) {
        std::vector<std::string> row{Utf8(outcome.id), outcome.loaded ? "loaded" : "not loaded", Kind(outcome),
                                     Join(outcome.causes, "; ")};
        if (options.profile) {
            // Looked up with find because the report is const and operator[] would add an entry.
            const auto found = report.ownTime.find(outcome.id);
            row.insert(row.begin() + 3, found == report.ownTime.end() ? "" : Milliseconds(found->second));
        }
        rows.push_back(row);
    }
    // Tests the outcomes and not the rows, since the rows always hold at least the heading.
    out << (report.diagnosis.outcomes.empty() ? std::string("no add-in is registered\n") : FormatTable(rows));
    // A second pass, so that the summaries follow the finished table and do not break its
    // alignment.
    for (const AddinOutcome& outcome : report.diagnosis.outcomes) {
        if (!outcome.summary.empty()) {
            out << outcome.summary << "\n";
        }
    }
    if (!report.directoryExists) {
        out << "the directory " << Utf8(report.directory) << " does not exist\n";
    }
    if (options.profile) {
        out << "\nOwn load times, slowest first (each add-in's own, its dependencies excluded, as the manager measured it):\n";
        std::vector<std::vector<std::string>> times;
        for (const auto& entry : report.profile) {
            times.push_back({"  " + Utf8(entry.first), Milliseconds(entry.second)});
        }
        // The total comes from the wall times of the batches and on-demand loads, not from adding
        // up the rows above, so the two need not agree. It goes in last to stay at the foot of the
        // table and to share its column widths.
        times.push_back({"  total", Milliseconds(report.totalMs)});
        out << FormatTable(times);
    }
}

void RenderRunJson(const RunReport& report, const Context& context, std::ostream& out)
{
    JsonWriter json;
    BeginJsonReport(json, Command::Run);
    WriteDirectories(context.directories, json);
    // The two journals are independent: one was read for its last run, the other is the one this
    // run records into. Either, both or neither may appear.
    if (report.guarded) {
        WriteJournal("journal", report.journal, json);
    }
    if (report.recording) {
        WriteJournal("recordJournal", report.record, json);
    }
    // One path form: absolute, as the manager resolves the directory against the host's.
    json.Key("directory").String(FilePath::GetAbsolutePath(report.directory, context.directories.host))
        .Key("directoryExists").Bool(report.directoryExists)
        .Key("completed").Bool(true);
    WriteSteps(report.steps, json);
    WriteEvents(report.events, json);
    WriteWarnings(report.warnings, json);
    WriteLoads(report, context.options, json);
    WriteOutcomes(report, context.options.profile, json);
    WriteProfileAndUnloads(report, context.options, json);
    // EndObject closes the document's outer object, so new members must be added before it.
    json.Key("status").Number(static_cast<long long>(report.status)).EndObject();
    out << json.Text();
}

void RenderDeathText(const RunDeath& death, std::ostream& out)
{
    const std::wstring underway = Underway(death);
    // The innermost open step must be an unload and also name the add-in reported. When the
    // child's last words name something else, such as "A or B", the ids differ and the text speaks
    // of loading.
    const bool unloading = !death.open.empty() && death.open.back().unload && death.open.back().id == underway;
    out << "\nThe run did not finish: " << EndText(death)
        << (underway.empty() ? std::string(" before any add-in's load was known to be under way")
                             : " while " + Utf8(underway) + (unloading ? " was being unloaded" : " was being loaded"))
        << ".\n";
    if (!death.open.empty()) {
        out << "The step under way: " << death.open.back().text << "\n";
    }
    // Counts other than 1 take the plural, zero included: "1 event and 0 warnings". The events
    // themselves are not repeated here, as "above" refers to what was already printed.
    out << death.events.size() << " event" << (death.events.size() == 1 ? "" : "s") << " and "
        << death.warnings.size() << " warning" << (death.warnings.size() == 1 ? "" : "s") << " came before (above). "
        << (death.timedOut ? "An add-in that hangs holds up its host's start-up (or its end).\n"
                           : "An add-in that ends or crashes the process takes its host down.\n");
}

void RenderDeathJson(const RunDeath& death, const Context& context, std::ostream& out)
{
    JsonWriter json;
    BeginJsonReport(json, Command::Run);
    WriteDirectories(context.directories, json);
    if (death.guarded) {
        WriteJournal("journal", death.journal, json);
    }
    if (death.recording) {
        WriteJournal("recordJournal", death.record, json);
    }
    // Exactly one of the keys "signal" and "exitStatus" is written, and the same code field
    // supplies the number for both.
    json.Key("completed").Bool(false).Key("ended").BeginObject()
        .Key(death.end.way == os::ProcessEnd::Way::Signalled ? "signal" : "exitStatus").Number(static_cast<long long>(death.end.code))
        .Key("fault").String(death.fault).Key("text").String(EndText(death)).Key("timedOut").Bool(death.timedOut)
        .EndObject();
    const std::wstring underway = Underway(death);
    json.Key("underway");
    // The key is always present, and null says that no add-in was known to be under way.
    if (underway.empty()) {
        json.Null();
    } else {
        json.String(underway);
    }
    json.Key("underwayStep");
    // Can be null while "underway" is not, because the child may name an add-in even though no
    // step is open. With several open steps only the innermost is given.
    if (death.open.empty()) {
        json.Null();
    } else {
        const StepUnderway& step = death.open.back();
        json.BeginObject().Key("id").String(step.id).Key("what").String(step.unload ? "unload" : "load")
            .Key("text").String(step.text).EndObject();
    }
    // The steps streamed before the end, including those that never finished, whose results come
    // out as null.
    WriteSteps(death.steps, json);
    WriteEvents(death.events, json);
    WriteWarnings(death.warnings, json);
    // A run that did not finish always reports kExitProblems here. The child's own exit code or
    // signal is found under "ended".
    json.Key("status").Number(static_cast<long long>(kExitProblems)).EndObject();
    out << json.Text();
}

}  // namespace zant::tool
