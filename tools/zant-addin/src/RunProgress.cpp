// zant-addin run's load progress: the observer's steps printed, kept and streamed.
#include "RunProgress.h"

#include "Table.h"

#include "zant/platform/StringUtil.h"

#include <cstdlib>
#include <iterator>

namespace zant::tool {
namespace {

// Follows an add-in run step by step and carries that progress from a child process to its parent.
// The observer methods update the shared report, write one record per start or end to the channel
// if there is one, and print start lines to the live stream if there is one. On the other side,
// TakeStepRecord rebuilds the steps from those records, and TakeUnderwayRecord then keeps the list
// of steps still open. Both sides rely on steps nesting, and on the field positions that
// StepRecord lays down.
double Ms(std::chrono::nanoseconds time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

// A step's fields in the channel: "start" or "end", then the step, then (for an end) its outcome.
ChannelRecord StepRecord(const char* phase, const AddinLoadStep& step, const AddinLoadOutcome* outcome)
{
    // Positions matter, since the reader goes by index: 0 is the phase, 1 to 9 the step, and 10 to
    // 14 the outcome, which only an end carries. A new field belongs at the end, or TakeStepRecord
    // must change with it.
    ChannelRecord record{"step",
                         {phase, StringUtil::ToString(step.id), StringUtil::ToString(step.name),
                          std::to_string(static_cast<int>(step.kind)), StringUtil::ToString(step.dependant),
                          std::to_string(step.index), std::to_string(step.count), std::to_string(step.attempt),
                          std::to_string(step.depth), step.alreadyLoaded ? "1" : "0"}};
    if (outcome != nullptr) {
        record.fields.insert(record.fields.end(), {std::to_string(static_cast<int>(outcome->result)),
                                                   std::to_string(outcome->ownTime.count()),
                                                   std::to_string(outcome->wallTime.count()),
                                                   std::to_string(static_cast<int>(outcome->cause)),
                                                   StringUtil::ToString(outcome->detail)});
    }
    return record;
}

// The innermost step started and not finished: the one an end belongs to, steps nesting.
RunStep* OpenStep(std::vector<RunStep>& steps)
{
    // If A starts and then its dependency B, the first end finds B and the second finds A. The
    // pointer leads into the vector, so it must not be kept across a push_back.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (!it->finished) {
            return &*it;
        }
    }
    return nullptr;
}

}  // namespace

std::string StepKindName(AddinLoadKind kind)
{
    switch (kind) {
    case AddinLoadKind::Intrinsic: return "intrinsic";
    case AddinLoadKind::StartUp: return "start-up";
    case AddinLoadKind::OnDemand: return "on demand";
    case AddinLoadKind::Dependency: return "dependency";
    }
    // Reached only by a value outside the enumerators, as a number cast from a channel field may
    // be.
    return std::to_string(static_cast<int>(kind));
}

std::string StepLine(const AddinLoadStep& step)
{
    // Two spaces for each level, so depth 2 gives four. The depth must not be negative, as the
    // cast would make it a huge length.
    const std::string indent(static_cast<std::size_t>(step.depth) * 2, ' ');
    const std::string id = Utf8(step.id);
    if (step.kind == AddinLoadKind::Dependency) {
        // A dependency loaded before is no attempt: nothing can hang or crash there.
        return step.alreadyLoaded ? std::string() : indent + "loading " + id + " (dependency of " + Utf8(step.dependant) + ")\n";
    }
    // A count other than zero marks a step of a batch: index 2, count 5, attempt 2 gives "loading
    // X (2 of 5, attempt 2)". A count of zero means an on-demand load, which has no place in a
    // series.
    if (step.count != 0) {
        return indent + "loading " + id + " (" + std::to_string(step.index) + " of " + std::to_string(step.count) +
               (step.attempt > 1 ? ", attempt " + std::to_string(step.attempt) : std::string()) + ")" +
               (step.alreadyLoaded ? ": already loaded\n" : "\n");
    }
    return indent + "loading " + id + " (on demand)" + (step.alreadyLoaded ? ": already loaded\n" : "\n");
}

void RunProgress::OnBatchFinished(const AddinBatchInfo& batch, std::chrono::nanoseconds wallTime)
{
    (void)batch;
    m_report.totalMs += Ms(wallTime);
}

void RunProgress::OnLoadStarting(const AddinLoadStep& step)
{
    // Kept as unfinished with an empty outcome until OnLoadFinished fills it in, so a step that
    // never ends still shows in the report.
    m_report.steps.push_back({step, false, {}});
    if (m_channel != nullptr) {
        m_channel->Write(StepRecord("start", step, nullptr));
    }
    if (m_live != nullptr) {
        // Flushed before the attempt: if it hangs or ends the process, this line names it.
        *m_live << StepLine(step) << std::flush;
    }
}

void RunProgress::OnLoadFinished(const AddinLoadStep& step, const AddinLoadOutcome& outcome)
{
    // Matched by nesting and not by id, so ends must arrive innermost first.
    if (RunStep* open = OpenStep(m_report.steps)) {
        open->finished = true;
        open->outcome = outcome;
    }
    // Times add up per id, so two attempts of 3 ms and 5 ms give 8 ms. A step that was already
    // loaded adds nothing and creates no entry in the map.
    if (!step.alreadyLoaded) {
        m_report.ownTime[step.id] += Ms(outcome.ownTime);
    }
    // Steps with a count are covered by the wall time given to OnBatchFinished, and deeper steps
    // run inside their outer step's wall time. Adding either here would count the same time twice.
    if (step.depth == 0 && step.count == 0) {
        m_report.totalMs += Ms(outcome.wallTime);  // an on-demand load after the batch
    }
    if (m_channel != nullptr) {
        m_channel->Write(StepRecord("end", step, &outcome));
    }
}

void RunProgress::OnUnloadStarting(const AddinUnloadStep& step)
{
    if (m_channel != nullptr) {
        m_channel->Write({"unload", {"start", StringUtil::ToString(step.id), std::to_string(static_cast<int>(step.kind))}});
    }
}

void RunProgress::OnUnloadFinished(const AddinUnloadStep& step, AddinResult result, std::chrono::nanoseconds wallTime)
{
    (void)result;
    (void)wallTime;
    if (m_channel != nullptr) {
        m_channel->Write({"unload", {"end", StringUtil::ToString(step.id), std::to_string(static_cast<int>(step.kind))}});
    }
}

std::string StepText(const AddinLoadStep& step)
{
    std::string line = StepLine(step);
    // Must return before the trimming below, because pop_back on an empty string is undefined.
    if (line.empty()) {
        return "loading " + Utf8(step.id) + " (dependency of " + Utf8(step.dependant) + "): already loaded";
    }
    line.erase(0, line.find_first_not_of(' '));
    line.pop_back();  // its line end
    return line;
}

void TakeUnderwayRecord(const ChannelRecord& record, const std::vector<RunStep>& steps, std::vector<StepUnderway>& open)
{
    // A field beyond the record's end reads as empty text, which atoi turns into 0, so a short
    // record never reads out of range.
    const auto field = [&](std::size_t i) { return i < record.fields.size() ? record.fields[i] : std::string(); };
    const bool unload = record.kind == "unload";
    if (field(0) == "start") {
        if (unload) {
            const bool whole = std::atoi(field(2).c_str()) == static_cast<int>(AddinUnloadKind::UnLoad);
            open.push_back({StringUtil::ToWString(field(1)), true,
                            "unloading " + Utf8(StringUtil::ToWString(field(1))) +
                                (whole ? " (UnLoadAddin)" : " (its UnInitializeAddin, from UninitializeAddins)")});
        } else if (!steps.empty()) {
            // The last step is the one TakeStepRecord has just added for this same record. Called
            // in the other order, this would take the step before it.
            open.push_back({steps.back().step.id, false, StepText(steps.back().step)});
        }
        return;
    }
    // Steps nest: an end belongs to the innermost open one of its kind.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        // Loads and unloads close separately: with load A and then unload B open, the end of a
        // load closes A and leaves B.
        if (it->unload == unload) {
            // A reverse iterator's base() points one element past the one it refers to, so
            // stepping on first gives the forward iterator to that very element.
            open.erase(std::next(it).base());
            return;
        }
    }
}

void TakeStepRecord(const ChannelRecord& record, std::vector<RunStep>& steps)
{
    const auto field = [&](std::size_t i) { return i < record.fields.size() ? record.fields[i] : std::string(); };
    // An end with no open step changes nothing. Anything other than "end" is taken as a start and
    // adds a step.
    if (field(0) == "end") {
        if (RunStep* open = OpenStep(steps)) {
            open->finished = true;
            open->outcome.result = static_cast<AddinResult>(std::atoi(field(10).c_str()));
            // Times travel as whole nanosecond counts, hence the 64-bit atoll and no rounding on
            // the way.
            open->outcome.ownTime = std::chrono::nanoseconds(std::atoll(field(11).c_str()));
            open->outcome.wallTime = std::chrono::nanoseconds(std::atoll(field(12).c_str()));
            open->outcome.cause = static_cast<AddinLoadCause>(std::atoi(field(13).c_str()));
            open->outcome.detail = StringUtil::ToWString(field(14));
        }
        return;
    }
    RunStep run;
    run.step.id = StringUtil::ToWString(field(1));
    run.step.name = StringUtil::ToWString(field(2));
    run.step.kind = static_cast<AddinLoadKind>(std::atoi(field(3).c_str()));
    run.step.dependant = StringUtil::ToWString(field(4));
    run.step.index = std::atoi(field(5).c_str());
    run.step.count = std::atoi(field(6).c_str());
    run.step.attempt = std::atoi(field(7).c_str());
    run.step.depth = std::atoi(field(8).c_str());
    run.step.alreadyLoaded = field(9) == "1";
    steps.push_back(run);
}

std::string GuardStepName(AddinGuardStep step)
{
    switch (step) {
    case AddinGuardStep::None: return "None";
    case AddinGuardStep::LoadModule: return "LoadModule";
    case AddinGuardStep::InitializeAddin: return "InitializeAddin";
    case AddinGuardStep::UnInitializeAddin: return "UnInitializeAddin";
    case AddinGuardStep::AddinLoadedEvent: return "AddinLoadedEvent";
    case AddinGuardStep::AddinUnloadingEvent: return "AddinUnloadingEvent";
    case AddinGuardStep::FreeModule: return "FreeModule";
    }
    return std::to_string(static_cast<int>(step));
}

}  // namespace zant::tool
