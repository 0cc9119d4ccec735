// zant-addin run's load progress: the manager's observer that prints "loading X (i of N)" before
// each attempt, keeps the steps and own times, and streams the steps (and the unloads) to the
// parent.
#pragma once

#include "RunChannel.h"
#include "RunReport.h"

#include "zant/addin/AddinLoadObserver.h"

#include <functional>
#include <ostream>
#include <utility>

namespace zant::tool {

/// The run's observer: each step printed, kept and streamed, each record handed to `onRecord`.
class RunProgress final : public IAddinDiagnosticsObserver {
public:
    RunProgress(std::ostream* live, ChannelWriter* channel, RunReport& report,
                std::function<void(const AddinWarningRecord&)> onRecord)
        : m_live(live), m_channel(channel), m_report(report), m_onRecord(std::move(onRecord))
    {
    }

    void OnWarning(const AddinWarningRecord& record) override { m_onRecord(record); }

    void OnBatchFinished(const AddinBatchInfo& batch, std::chrono::nanoseconds wallTime) override;
    void OnLoadStarting(const AddinLoadStep& step) override;
    void OnLoadFinished(const AddinLoadStep& step, const AddinLoadOutcome& outcome) override;
    void OnUnloadStarting(const AddinUnloadStep& step) override;
    void OnUnloadFinished(const AddinUnloadStep& step, AddinResult result, std::chrono::nanoseconds wallTime) override;

private:
    std::ostream* m_live;
    ChannelWriter* m_channel;
    RunReport& m_report;
    std::function<void(const AddinWarningRecord&)> m_onRecord;
};

/// "loading Geometry (3 of 12)", "  loading Base (dependency of Geometry)", "loading Notes (on
/// demand)"; empty for a step not worth a line (a dependency already loaded).
std::string StepLine(const AddinLoadStep& step);

/// "intrinsic", "start-up", "on demand", "dependency".
std::string StepKindName(AddinLoadKind kind);

/// StepLine without its indent and line end: "loading Helper (dependency of Sketch)".
std::string StepText(const AddinLoadStep& step);

/// Reads a "step" record of the channel into `steps` (a start adds one, an end finishes it).
void TakeStepRecord(const ChannelRecord& record, std::vector<RunStep>& steps);

/// Keeps `open`, the steps started and not finished, by a "step" or "unload" record (after
/// TakeStepRecord has read a "step" into `steps`).
void TakeUnderwayRecord(const ChannelRecord& record, const std::vector<RunStep>& steps, std::vector<StepUnderway>& open);

/// The guard's step as a word for JSON: "LoadModule", "InitializeAddin", ...
std::string GuardStepName(AddinGuardStep step);

}  // namespace zant::tool
