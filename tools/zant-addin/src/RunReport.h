// zant-addin run: what a run collects, how it is rendered, and where it runs.
#pragma once

#include "Commands.h"
#include "LoadDiagnosis.h"
#include "RunChannel.h"

#include "zant/os/Process.h"

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zant::tool {

struct RunEvent {
    std::string what;  // "loaded" or "unloading"
    std::wstring id;
    double atMs = 0;
};

struct RunWarning {
    DebugWarning warning;
    std::wstring concerns;  // the add-in or path it concerns, or empty
};

struct UnloadStep {
    std::wstring id;
    bool attempted = false;
    AddinResult result = Succeeded;
    std::wstring reason;
};

/// Everything a completed run found.
struct RunReport {
    std::wstring directory;          // as given to LoadAddins
    bool directoryExists = true;
    std::vector<RunEvent> events;    // the unload pass's included
    std::vector<RunWarning> warnings;
    LoadDiagnosis diagnosis;         // the state after loading, before any unload pass
    std::map<std::wstring, double> ownTime;                  // by id; "(other)" for the rest
    std::vector<std::pair<std::wstring, double>> profile;    // slowest first
    double totalMs = 0;
    std::vector<UnloadStep> unloads;
    bool unloadsSucceeded = true;
    int status = kExitClean;
};

/// What the parent knows of a child that ended before its report: what it streamed.
struct RunDeath {
    std::vector<RunEvent> events;
    std::vector<RunWarning> warnings;
    std::wstring underway;  // the add-in (or "A or B") whose load or unload was under way, or empty
    std::string fault;      // the child's own word on how it ended ("exit() was called", a signal)
    os::ChildEnd end;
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

/// "Succeeded", "Failed", ...
std::string ResultName(AddinResult result);

}  // namespace zant::tool
