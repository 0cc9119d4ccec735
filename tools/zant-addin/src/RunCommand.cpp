// zant-addin run: a safe stand-in for a host. The loading runs in a child process (a fork on
// POSIX, the tool started again on Windows) that streams what happens through a pipe; the parent
// alone writes the report, relays the text as it comes and, when add-in code ends, crashes or
// hangs the child (or something kills it), still reports what was under way.
#include "RunReport.h"

#include "RunProgress.h"
#include "Table.h"

#include "zant/os/OsLayer.h"
#include "zant/os/Process.h"
#include "zant/platform/StringUtil.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace zant::tool {
namespace {

// The child's state for its last words: read by the exit and fault handlers.
struct LastWordsState {
    AddinManager* manager = nullptr;
    ChannelWriter* channel = nullptr;
    const std::vector<ToolWarning>* warnings = nullptr;
    bool finished = false;
};
LastWordsState g_lastWords;

// The add-ins whose load (or unload) is under way: registered, not counted as loaded, their
// module mapped into the process, and not already known to have failed (a module without
// InitializeAddin stays mapped).
std::wstring Underway()
{
    AddinManager& manager = *g_lastWords.manager;
    std::vector<std::string> ids;
    for (const std::wstring& id : manager.GetAllAddinIds()) {
        bool failed = false;
        for (const ToolWarning& warning : *g_lastWords.warnings) {
            failed = failed || warning.concerns == id;
        }
        // FindAddin is null for a call the manager refused (another thread inside it).
        const AddinInfo* info = manager.FindAddin(id);
        if (!failed && info != nullptr && !manager.IsAddinLoaded(id) && os::IsModuleMapped(info->GetModulePath())) {
            ids.push_back(StringUtil::ToString(id));
        }
    }
    return StringUtil::ToWString(Join(ids, " or "));
}

void SayLastWords(const char* fault)
{
    if (g_lastWords.finished || g_lastWords.channel == nullptr) {
        return;
    }
    g_lastWords.finished = true;
    g_lastWords.channel->Write({"underway", {StringUtil::ToString(Underway()), fault}});
}

void OnExit()
{
    SayLastWords("exit() was called");
}

// Writes the closing warning count of a text report.
void WarningCount(const RunReport& report, std::ostream& out)
{
    if (!report.warnings.empty()) {
        out << "\n" << report.warnings.size() << " warning" << (report.warnings.size() == 1 ? "" : "s") << "\n";
    }
}

// The child: loads with everything it reports going to the channel, the JSON document too (the
// parent writes it), and leaves its end there.
int RunChild(Context& context, os::ChannelEnd channelEnd)
{
    ChannelWriter channel(channelEnd);
    ChannelOutput buffer(channel);
    std::ostream out(&buffer);
    RunReport report;
    g_lastWords = {&context.manager, &channel, &report.warnings, false};
    std::atexit(OnExit);
    os::SetLastWordsOnFault(SayLastWords);
    Context child{context.options, out, context.err, context.manager, context.directories};
    CollectRun(child, context.options.json ? nullptr : &out, &channel, report);
    g_lastWords.finished = true;
    if (context.options.json) {
        std::ostringstream document;
        RenderRunJson(report, child, document);
        channel.Write({"document", {document.str()}});
    } else {
        WarningCount(report, out);
    }
    channel.Write({"end", {std::to_string(report.status)}});
    return report.status;
}

// The arguments that start the tool again as the child (Windows).
std::vector<std::wstring> ChildArguments(const Options& options, os::ChannelEnd channelEnd)
{
    std::vector<std::wstring> arguments{L"run", L"--in-process", L"--report-handle", os::ChannelEndText(channelEnd)};
    for (const std::wstring& external : options.externals) {
        arguments.insert(arguments.end(), {L"--external", external});
    }
    if (!options.configDirectory.empty()) {
        arguments.insert(arguments.end(), {L"--config", options.configDirectory});
    }
    if (!options.hostDirectory.empty()) {
        arguments.insert(arguments.end(), {L"--host-dir", options.hostDirectory});
    }
    if (!options.hostExecutable.empty()) {
        arguments.insert(arguments.end(), {L"--host", options.hostExecutable});
    }
    for (const std::wstring& id : options.noload) {
        arguments.insert(arguments.end(), {L"--noload", id});
    }
    for (const std::wstring& id : options.load) {
        arguments.insert(arguments.end(), {L"--load", id});
    }
    if (!options.journal.empty()) {
        arguments.insert(arguments.end(), {L"--journal", options.journal});
    }
    if (!options.recordJournal.empty()) {
        arguments.insert(arguments.end(), {L"--record-journal", options.recordJournal});
    }
    if (!options.cache.empty()) {
        arguments.insert(arguments.end(), {L"--cache", options.cache});
    }
    for (const auto& flag : {std::make_pair(options.json, L"--json"), std::make_pair(options.profile, L"--profile"),
                             std::make_pair(options.unload, L"--unload")}) {
        if (flag.first) {
            arguments.push_back(flag.second);
        }
    }
    arguments.push_back(L"--");
    arguments.insert(arguments.end(), options.directories.begin(), options.directories.end());
    return arguments;
}

// What the parent keeps of the child's records: the report text relayed as it comes, the rest
// kept in case the child does not finish.
struct Relay {
    RunDeath death;
    std::string document;  // the JSON report, written once the child has ended
    bool finished = false;
};

// Relays the child's report text, and keeps what it streamed; whether any record came.
bool TakeRecords(const std::vector<ChannelRecord>& records, std::ostream& out, Relay& relay)
{
    RunDeath& death = relay.death;
    for (const ChannelRecord& record : records) {
        const auto field = [&](std::size_t i) { return i < record.fields.size() ? record.fields[i] : std::string(); };
        if (record.kind == "out") {
            out << field(0);
        } else if (record.kind == "event") {
            death.events.push_back({field(0), StringUtil::ToWString(field(1)), std::atof(field(2).c_str())});
        } else if (record.kind == "warning") {
            DebugWarning warning;
            warning.file = field(0);
            warning.line = std::atoi(field(1).c_str());
            warning.function = field(2);
            warning.message = StringUtil::ToWString(field(3));
            death.warnings.push_back({warning, StringUtil::ToWString(field(4)), field(5)});
        } else if (record.kind == "step") {
            TakeStepRecord(record, death.steps);
            TakeUnderwayRecord(record, death.steps, death.open);
        } else if (record.kind == "unload") {
            TakeUnderwayRecord(record, death.steps, death.open);
        } else if (record.kind == "journal" || record.kind == "record-journal") {
            const bool read = record.kind == "journal";
            (read ? death.guarded : death.recording) = true;
            JournalFinding& journal = read ? death.journal : death.record;
            journal.path = StringUtil::ToWString(field(0));
            journal.opened = field(1) == "1";
            journal.lastRun.step = static_cast<AddinGuardStep>(std::atoi(field(2).c_str()));
            journal.lastRun.id = StringUtil::ToWString(field(3));
            journal.lastRun.name = StringUtil::ToWString(field(4));
            journal.held = field(5) == "1";
        } else if (record.kind == "underway") {
            death.underway = StringUtil::ToWString(field(0));
            death.fault = field(1);
        } else if (record.kind == "document") {
            relay.document = field(0);
        } else if (record.kind == "end") {
            relay.finished = true;
        }
    }
    out.flush();
    return !records.empty();
}

int RunInChild(Context& context)
{
    const Options& options = context.options;
    os::Channel channel;
    if (!os::OpenChannel(channel)) {
        context.err << "zant-addin: the channel to the run's child process could not be opened\n";
        return kExitProblems;
    }
    // Where the tool cannot fork, the child is the tool's own program (beside the tests' programs
    // too, which run the tool in their own process). Under --json its standard output is this
    // process's standard error from the start: whatever add-in code prints, and whenever, stays
    // out of the document.
    const std::wstring program = ExecutableDirectory() + L"zant-addin" + ZANT_EXECUTABLE_SUFFIX;
    const os::ChannelEnd childEnd = channel.write;
    os::StartOptions start;
    start.output = options.json ? os::StreamTo::StandardError : os::StreamTo::Inherit;
    start.channel = &channel;
    start.ownGroup = true;  // a timeout or the tool's end kills whatever add-in code started too
    os::ChildProcess child = os::StartBodyOrProgram([&] { return RunChild(context, childEnd); }, program,
                                                    ChildArguments(options, childEnd), start);
    if (!child) {
        os::CloseChannel(channel.read);
        context.err << "zant-addin: the child process for the run could not be started\n";
        return kExitProblems;
    }
    os::KillOnTermination(&child);
    ChannelReader reader(channel.read);
    Relay relay;
    RunDeath& death = relay.death;
    using Clock = std::chrono::steady_clock;
    Clock::time_point progress = Clock::now();
    for (;;) {
        if (TakeRecords(reader.ReadNew(50), context.out, relay)) {
            progress = Clock::now();
        }
        if (const std::optional<os::ProcessEnd> end = os::WaitProcess(child, 0)) {
            death.end = *end;
            break;
        }
        // A step that goes on past the limit hangs: stopped, it is reported as under way.
        if (options.timeoutSeconds > 0 && !death.timedOut &&
            Clock::now() - progress > std::chrono::duration<double>(options.timeoutSeconds)) {
            death.timedOut = true;
            death.timeoutSeconds = options.timeoutSeconds;
            os::KillProcess(child);
        }
    }
    os::KillOnTermination(nullptr);
    // Everything the child wrote is in the pipe by now; a copy that add-in code forked may still
    // hold the pipe open, so read what is there rather than to its end.
    while (TakeRecords(reader.ReadNew(0), context.out, relay)) {
    }
    os::CloseChannel(channel.read);
    if (relay.finished) {
        context.out << relay.document;
        if (death.timedOut && !options.json) {
            context.out << "\nThe run's process did not end after its report: it was stopped after "
                        << Seconds(options.timeoutSeconds) << " (--timeout).\n";
        }
        return death.end.way == os::ProcessEnd::Way::Signalled || death.timedOut ? kExitProblems : death.end.code;
    }
    if (options.json) {
        RenderDeathJson(death, context, context.out);
    } else {
        RenderDeathText(death, context.out);
    }
    return kExitProblems;
}

}  // namespace

int RunCommand(Context& context)
{
    if (!context.options.inProcess) {
        return RunInChild(context);
    }
    if (!context.options.reportHandle.empty()) {
        // The child started again (Windows), with the channel's end it inherited.
        return RunChild(context, os::ChannelEndFromText(context.options.reportHandle));
    }
    // In this process, without a net: for a debugger.
    RunReport report;
    CollectRun(context, context.options.json ? nullptr : &context.out, nullptr, report);
    if (context.options.json) {
        RenderRunJson(report, context, context.out);
    } else {
        WarningCount(report, context.out);
    }
    return report.status;
}

}  // namespace zant::tool
