// zant-addin run: a safe stand-in for a host. The loading runs in a child process (a fork on
// POSIX, the tool started again on Windows) that streams what happens; the parent relays it and,
// when add-in code ends or crashes the child, still reports what was under way.
#include "RunReport.h"

#include "RunProgress.h"
#include "Table.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/StringUtil.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace zant::tool {
namespace {

// The child's state for its last words: read by the exit and fault handlers.
struct LastWordsState {
    AddinManager* manager = nullptr;
    ChannelWriter* channel = nullptr;
    const std::vector<RunWarning>* warnings = nullptr;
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
        for (const RunWarning& warning : *g_lastWords.warnings) {
            failed = failed || warning.concerns == id;
        }
        if (!failed && !manager.IsAddinLoaded(id) && os::IsModuleMapped(manager.FindAddin(id)->GetModulePath())) {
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

// The child: loads with its report going to the channel (or, forked from a tool writing to
// standard output, straight there), and leaves its end in the channel.
int RunChild(Context& context, const std::wstring& reportFile, bool forked)
{
    ChannelWriter channel(reportFile);
    ChannelOutput buffer(channel);
    std::ostream relayed(&buffer);
    std::ostream& out = forked && context.outIsStandardOutput ? context.out : relayed;
    RunReport report;
    g_lastWords = {&context.manager, &channel, &report.warnings, false};
    std::atexit(OnExit);
    os::SetLastWordsOnFault(SayLastWords);
    Context child{context.options, out, context.manager, context.directories, context.outIsStandardOutput};
    CollectRun(child, context.options.json ? nullptr : &out, &channel, report);
    g_lastWords.finished = true;
    if (context.options.json) {
        RenderRunJson(report, child, out);
    } else if (!report.warnings.empty()) {
        out << "\n" << report.warnings.size() << " warning" << (report.warnings.size() == 1 ? "" : "s") << "\n";
    }
    out.flush();
    channel.Write({"end", {std::to_string(report.status)}});
    return report.status;
}

// The arguments that start the tool again as the child (Windows).
std::vector<std::wstring> ChildArguments(const Options& options, const std::wstring& reportFile)
{
    std::vector<std::wstring> arguments{L"run", L"--in-process", L"--report-file", reportFile};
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

// Relays the child's report text, and keeps what it streamed in case it does not finish.
bool TakeRecords(ChannelReader& reader, std::ostream& out, RunDeath& death)
{
    bool ended = false;
    for (const ChannelRecord& record : reader.ReadNew()) {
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
            death.warnings.push_back({warning, StringUtil::ToWString(field(4))});
        } else if (record.kind == "step") {
            TakeStepRecord(record, death.steps);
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
        } else if (record.kind == "end") {
            ended = true;
        }
    }
    out.flush();
    return ended;
}

int RunInChild(Context& context)
{
    static unsigned counter = 0;
    const std::wstring reportFile = os::TemporaryDirectory() + L"zant-addin-run-" +
                                    std::to_wstring(os::CurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".log";
    std::filesystem::remove(os::ToNativePath(reportFile));
    // Where the tool cannot fork, the child is the tool's own program (beside the tests' programs
    // too, which run the tool in their own process).
    const std::wstring program = ExecutableDirectory() + L"zant-addin" + ZANT_EXECUTABLE_SUFFIX;
    const os::ChildProcess child = os::StartChildProcess([&] { return RunChild(context, reportFile, true); }, program,
                                                         ChildArguments(context.options, reportFile));
    if (child == 0) {
        context.out << "zant-addin: the child process for the run could not be started\n";
        return kExitProblems;
    }
    ChannelReader reader(reportFile);
    RunDeath death;
    bool finished = false;
    while (!os::ChildHasEnded(child, death.end)) {
        finished = TakeRecords(reader, context.out, death) || finished;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    finished = TakeRecords(reader, context.out, death) || finished;
    std::error_code ignored;
    std::filesystem::remove(os::ToNativePath(reportFile), ignored);
    if (finished) {
        return death.end.signalled ? kExitProblems : death.end.code;
    }
    if (context.options.json) {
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
    if (!context.options.reportFile.empty()) {
        return RunChild(context, context.options.reportFile, false);  // the child started again (Windows)
    }
    // In this process, without a net: for a debugger.
    RunReport report;
    CollectRun(context, context.options.json ? nullptr : &context.out, nullptr, report);
    if (context.options.json) {
        RenderRunJson(report, context, context.out);
    } else if (!report.warnings.empty()) {
        context.out << "\n" << report.warnings.size() << " warning" << (report.warnings.size() == 1 ? "" : "s") << "\n";
    }
    return report.status;
}

}  // namespace zant::tool
