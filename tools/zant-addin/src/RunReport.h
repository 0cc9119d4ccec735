// zant-addin run: what a run collects, how it is rendered, and where it runs.
#pragma once

#include "Commands.h"
#include "LoadDiagnosis.h"
#include "RunChannel.h"
#include "WarningLog.h"

#include "zant/addin/AddinCrashGuard.h"
#include "zant/addin/AddinLoadObserver.h"
#include "zant/os/ChildProcess.h"

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zant::tool {

class JsonWriter;

struct RunEvent {
    std::string what;  // "loaded" or "unloading"
    std::wstring id;
    double atMs = 0;
};

struct UnloadStep {
    std::wstring id;
    bool attempted = false;
    AddinResult result = Succeeded;
    std::wstring reason;
};

/// One load step as the manager's observer told it; `finished` false while (or if) it never ended.
struct RunStep {
    AddinLoadStep step;
    bool finished = false;
    AddinLoadOutcome outcome;
};

/// What --journal found: the journal's record of the run that used it last, read without
/// changing it. For --record-journal: whether the run's guard took the journal (`opened`), and,
/// when it was refused for naming a run that died, that record.
struct JournalFinding {
    std::wstring path;  // absolute
    bool opened = false;
    bool held = false;  // --journal: a process holds it now, so `lastRun` is a step under way
    AddinGuardRecord lastRun;
};

/// One --load: LoadAddin's result.
struct OnDemandLoad {
    std::wstring id;
    AddinResult result = Succeeded;
};

/// Everything a completed run found.
struct RunReport {
    std::wstring directory;          // as given to LoadAddins
    bool directoryExists = true;
    bool guarded = false;            // --journal given: `journal` says what it held
    JournalFinding journal;
    bool recording = false;          // --record-journal given: `record` says whether the guard took it
    JournalFinding record;
    std::vector<RunEvent> events;    // the unload pass's included
    std::vector<ToolWarning> warnings;
    std::vector<RunStep> steps;      // in the order they started
    std::vector<OnDemandLoad> loads;
    LoadDiagnosis diagnosis;         // the state after loading, before any unload pass
    std::map<std::wstring, double> ownTime;                  // by id, from the observer
    std::vector<std::pair<std::wstring, double>> profile;    // slowest first
    double totalMs = 0;              // the batches' wall times and those of the --load steps
    std::vector<UnloadStep> unloads;
    bool unloadsSucceeded = true;
    int status = kExitClean;
};

/// A step the child had started and not finished: a load step, or an unload.
struct StepUnderway {
    std::wstring id;
    bool unload = false;
    std::string text;  // "loading Hanger (2 of 2)", "unloading Notes (UnLoadAddin)"
};

/// What the parent knows of a child that ended before its report: what it streamed.
struct RunDeath {
    bool guarded = false;
    JournalFinding journal;
    bool recording = false;
    JournalFinding record;
    std::vector<RunEvent> events;
    std::vector<ToolWarning> warnings;
    std::vector<RunStep> steps;
    std::vector<StepUnderway> open;  // the steps started and not finished, the innermost last
    std::wstring underway;  // the add-in (or "A or B") whose load or unload was under way, or empty
    std::string fault;      // the child's own word on how it ended ("exit() was called", a signal)
    bool timedOut = false;  // stopped by the parent after `timeoutSeconds` without progress
    double timeoutSeconds = 0;
    os::ProcessEnd end;
};

/// Loads (and unloads) in this process, as a host does, into `report` (filled as things happen,
/// so that last words can read it); prints events and warnings to `live` as they happen when it
/// is not null, and streams them to `channel` when it is not null.
void CollectRun(Context& context, std::ostream* live, ChannelWriter* channel, RunReport& report);

/// The closing table, profile and warning count of a text report (events came live).
void RenderRunTable(const RunReport& report, const Options& options, std::ostream& out);
/// The unload pass's lines of a text report.
std::string UnloadLine(const UnloadStep& step);
/// The whole JSON report.
void RenderRunJson(const RunReport& report, const Context& context, std::ostream& out);

/// The report of a child that did not finish: text after what it printed, or the whole JSON.
void RenderDeathText(const RunDeath& death, std::ostream& out);
void RenderDeathJson(const RunDeath& death, const Context& context, std::ostream& out);

/// "60 s", "2.5 s".
std::string Seconds(double seconds);

/// "Succeeded", "Failed", ...
std::string ResultName(AddinResult result);

/// The journal's line at the top of a text report (--journal, and `zant-addin journal`).
std::string JournalLine(const JournalFinding& journal);
/// The line of the run's own journal (--record-journal).
std::string RecordJournalLine(const JournalFinding& record);
/// A journal as the JSON member `key` ("journal", "recordJournal"), the steps as a JSON member.
void WriteJournal(const char* key, const JournalFinding& journal, JsonWriter& json);
void WriteSteps(const std::vector<RunStep>& steps, JsonWriter& json);

}  // namespace zant::tool
