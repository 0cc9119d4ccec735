// zant-addin check: descriptors, modules and the dependency graph, without running add-in code;
// collected first, then rendered as text or as JSON.
#include "Commands.h"
#include "DependencyGraph.h"
#include "Descriptors.h"
#include "FlagTexts.h"
#include "Json.h"
#include "ModuleCheck.h"
#include "Table.h"
#include "WarningReport.h"

#include "zant/platform/FilePath.h"
#include "zant/tool/ModuleInspector.h"

#include <map>
#include <set>

namespace zant::tool {
namespace {

// What was found in one registered add-in's module, with its path, so that rendering needs no
// further call to the manager.
struct CheckedModule {
    std::wstring path;
    ModuleProblems problems;
};

// Filled once by CollectCheck and then only read, so the text and the JSON rest on the same
// findings. The problems count is derived from the other fields and must be computed after them.
struct CheckReport {
    DirectoryScan scan;
    GraphFindings findings;
    std::vector<std::pair<std::wstring, std::string>> flags;  // descriptor, what is wrong
    // Being a map, it makes both outputs list the add-ins in the order of their ids, not of their
    // registration.
    std::map<std::wstring, CheckedModule> modules;            // by id, registered add-ins only
    std::size_t problems = 0;
};

// Flag texts the manager reads as false though they look meant otherwise.
std::vector<std::pair<std::wstring, std::string>> FlagProblems(const DirectoryScan& scan)
{
    std::vector<std::pair<std::wstring, std::string>> flags;
    for (const DescriptorEntry& entry : scan.descriptors) {
        // Flags are judged only for these two outcomes. A missing module is no obstacle, as it
        // does not change what the descriptor's flag texts say.
        if (entry.read != detail::ReadOutcome::Read && entry.read != detail::ReadOutcome::ModuleMissing) {
            continue;
        }
        // The preprocessor builds this list: each flag row of DescriptorFields.inc becomes one
        // MisreadFlag call with a comma after it, and a braced list accepts the last comma. A flag
        // added there is checked here too.
        for (const std::string& problem : {
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) MisreadFlag(element, entry.record.member),
#include "zant/addin/internal/DescriptorFields.inc"
             }) {
            // An empty text means nothing is wrong with the flag. A descriptor with two misread
            // flags gives two entries with the same path.
            if (!problem.empty()) {
                flags.emplace_back(entry.path, problem);
            }
        }
    }
    return flags;
}

// A warning about a descriptor counts with that descriptor; the others count on their own: a
// directory that does not exist or cannot be listed is a problem.
std::size_t CountProblems(const CheckReport& report)
{
    // One missing dependency, two cycles and one misread flag make 4 here; a descriptor that is
    // not Ok then makes 5, and a module with two problems 7.
    std::size_t problems = report.findings.missing.size() + report.findings.cycles.size() +
                           report.findings.components.size() + report.flags.size() +
                           UnreadDirectoryWarnings(report.scan);
    // Comes on top of the flags counted above, so a descriptor with a missing module and one
    // misread flag counts twice.
    for (const DescriptorEntry& entry : report.scan.descriptors) {
        problems += entry.status == DescriptorStatus::Ok ? 0 : 1;
    }
    // Notes are not added, so a module that has only notes leaves the exit status clean.
    for (const auto& module : report.modules) {
        problems += module.second.problems.problems.size();
    }
    return problems;
}

// The order matters. The scan registers the add-ins it accepts with the manager, and the graph and
// the ids are read from the manager afterwards; read earlier, they would lack those add-ins. The
// count comes last because it sums up the rest.
CheckReport CollectCheck(Context& context)
{
    CheckReport report;
    report.scan = ScanDirectories(context.manager, context.directories.host, context.directories.read,
                                  context.options.cache, context.directories.hostExecutable);
    report.findings = AnalyseGraph(RegisteredGraph(context.manager));
    report.flags = FlagProblems(report.scan);
    // Symbols resolve against what the host's process holds before it loads an add-in.
    const std::vector<std::wstring> host = HostLibraries(context.directories.hostExecutable);
    // Goes by the manager's ids and not by the scan's entries, so a descriptor the manager did not
    // accept gets no module entry and is reported through its own status.
    for (const std::wstring& id : context.manager.GetAllAddinIds()) {
        // Null for a call the manager refused (another thread inside it): nothing to check then.
        if (const AddinInfo* info = context.manager.FindAddin(id)) {
            report.modules[id] = {info->GetModulePath(), CheckModule(info->GetModulePath(), host)};
        }
    }
    report.problems = CountProblems(report);
    return report;
}

// Adds members to the object the caller has open and leaves it open. "descriptors" holds only
// those that are not Ok, so an empty array does not mean that none were found.
void WriteDescriptorProblems(const CheckReport& report, JsonWriter& json)
{
    json.Key("descriptors").BeginArray();
    for (const DescriptorEntry& entry : report.scan.descriptors) {
        if (entry.status == DescriptorStatus::Ok) {
            continue;
        }
        json.BeginObject().Key("descriptor").String(entry.path).Key("id").String(entry.record.id)
            .Key("status").String(StatusText(entry.status)).Key("problem").String(entry.problem);
        // Lines count from 1 and 0 means that the XML parsed, so a problem without a place in the
        // file gets neither member.
        if (entry.line > 0) {
            json.Key("line").Number(static_cast<long long>(entry.line))
                .Key("column").Number(static_cast<long long>(entry.column));
        }
        json.EndObject();
    }
    json.EndArray().Key("flags").BeginArray();
    for (const auto& flag : report.flags) {
        json.BeginObject().Key("descriptor").String(flag.first).Key("problem").String(flag.second).EndObject();
    }
    json.EndArray();
}

// Also writes into the caller's open object. The arrays are written even when empty, so a reader
// finds the same members in each report.
void WriteGraphAndModules(const CheckReport& report, JsonWriter& json)
{
    json.Key("missingDependencies").BeginArray();
    for (const auto& missing : report.findings.missing) {
        json.BeginObject().Key("addin").String(missing.first).Key("dependency").String(missing.second).EndObject();
    }
    json.EndArray().Key("cycles").BeginArray();
    for (const Cycle& cycle : report.findings.cycles) {
        // Gives the cycle both as the text the printed report shows and as separate ids, which
        // spares a reader from taking the text apart.
        json.BeginObject().Key("text").String(CycleText(cycle)).Key("members").BeginArray();
        for (const std::wstring& id : cycle) {
            json.String(id);
        }
        json.EndArray().EndObject();
    }
    json.EndArray().Key("cyclesTruncated").Bool(report.findings.truncated)
        .Key("cycleLimit").String(CycleLimitText(report.findings.limit)).Key("cycleComponents").BeginArray();
    // A component is given by its members and its number of dependencies, not by its cycles; the
    // printed report introduces the same groups as add-ins whose cycles are not all listed.
    for (const CycleComponent& component : report.findings.components) {
        json.BeginObject().Key("members").BeginArray();
        for (const std::wstring& id : component.members) {
            json.String(id);
        }
        json.EndArray().Key("dependencies").Number(static_cast<long long>(component.dependencies)).EndObject();
    }
    json.EndArray().Key("modules").BeginArray();
    for (const auto& module : report.modules) {
        const ModuleProblems& problems = module.second.problems;
        json.BeginObject().Key("addin").String(module.first).Key("module").String(module.second.path)
            .Key("problems").Strings(problems.problems).Key("missingLibraries").Strings(problems.missingLibraries)
            .Key("unusableLibraries").Strings(problems.unusableLibraries)
            .Key("undefinedSymbols").Strings(problems.undefinedSymbols)
            .Key("notes").Strings(problems.notes).EndObject();
    }
    json.EndArray();
}

void RenderCheckJson(const CheckReport& report, const Context& context)
{
    // BeginJsonReport opens the object that the last EndObject closes, and the helpers between
    // them write into it. The document goes to the output only once it is complete.
    JsonWriter json;
    BeginJsonReport(json, Command::Check);
    WriteDirectories(context.directories, json);
    // The key waits for its value, which WriteDiscoveryWarnings must write next.
    json.Key("warnings");
    WriteDiscoveryWarnings(report.scan, json);
    WriteDescriptorProblems(report, json);
    WriteGraphAndModules(report, json);
    WriteScanCache(report.scan.cache, json);
    json.Key("problems").Number(static_cast<long long>(report.problems)).EndObject();
    context.out << json.Text();
}

// Only appends an s, so the noun needs a regular plural: 0 gives "0 problems", 1 gives "1 problem"
// and 2 gives "2 problems".
std::string Counted(std::size_t count, const std::string& what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

void PrintDescriptorProblems(const CheckReport& report, std::ostream& out)
{
    // Shared by both loops: the first line printed by either brings the heading, and nothing is
    // printed when neither has a line.
    bool heading = false;
    for (const DescriptorEntry& entry : report.scan.descriptors) {
        if (entry.status != DescriptorStatus::Ok) {
            out << (heading ? "" : "\nDescriptors:\n") << "  " << Utf8(entry.path) << ": " << StatusText(entry.status)
                << ": " << entry.problem << "\n";
            heading = true;
        }
    }
    for (const auto& flag : report.flags) {
        out << (heading ? "" : "\nDescriptors:\n") << "  " << Utf8(flag.first) << ": " << flag.second << "\n";
        heading = true;
    }
}

void PrintGraphProblems(const CheckReport& report, std::ostream& out)
{
    // One test up front is enough here, because each entry of the three lists is printed; the
    // other sections skip entries and so write their heading only with the first line they print.
    if (report.findings.missing.empty() && report.findings.cycles.empty() && report.findings.components.empty()) {
        return;
    }
    out << "\nDependencies:\n";
    for (const auto& missing : report.findings.missing) {
        out << "  " << Utf8(missing.first) << " depends on " << Utf8(missing.second) << ", which is not registered\n";
    }
    for (const Cycle& cycle : report.findings.cycles) {
        out << "  cycle: " << CycleText(cycle) << "\n";
    }
    for (const CycleComponent& component : report.findings.components) {
        std::vector<std::string> ids;
        for (const std::wstring& id : component.members) {
            ids.push_back(Utf8(id));
        }
        out << "  cycles not all listed among " << ids.size() << " add-ins: " << Join(ids, ", ") << "\n";
    }
    if (report.findings.truncated) {
        out << "  (the listing of cycles stopped at its budget, at " << CycleLimitText(report.findings.limit)
            << "; every dependency that closes a cycle is in a cycle or among the add-ins above)\n";
    }
}

void PrintModuleProblems(const CheckReport& report, const std::wstring& host, std::ostream& out)
{
    bool heading = false;
    for (const auto& module : report.modules) {
        const ModuleProblems& problems = module.second.problems;
        // A module with notes alone is printed although it adds nothing to the count, so a
        // "Modules" section can stand above "no problems found".
        if (problems.problems.empty() && problems.notes.empty()) {
            continue;
        }
        out << (heading ? "" : "\nModules:\n") << "  " << Utf8(module.first) << " ("
            << Utf8(FilePath::GetRelativePath(module.second.path, host)) << "):\n";
        heading = true;
        for (const std::string& problem : problems.problems) {
            out << "    " << problem << "\n";
        }
        for (const std::string& note : problems.notes) {
            out << "    note: " << note << "\n";
        }
    }
}

// The descriptor, dependency and module sections leave themselves out when they have nothing to
// print, and each brings its own blank line with its heading, so none is written between the
// calls.
void RenderCheckText(const CheckReport& report, const Context& context)
{
    std::ostream& out = context.out;
    PrintDirectories(context.directories, out);
    std::vector<std::string> directories;
    for (const std::wstring& directory : report.scan.directories) {
        directories.push_back(Utf8(directory));
    }
    out << "Checking " << Join(directories, ", ") << ": " << Counted(report.scan.descriptors.size(), "descriptor")
        << ", " << Counted(report.modules.size(), "add-in") << " registered\n";
    if (!report.scan.warnings.empty()) {
        out << "\nDiscovery warnings:\n";
        PrintDiscoveryWarnings(report.scan, out);
    }
    PrintDescriptorProblems(report, out);
    PrintGraphProblems(report, out);
    PrintModuleProblems(report, context.directories.host, out);
    if (report.scan.cache.used) {
        out << "\n";
        PrintScanCache(report.scan.cache, out);
    }
    out << "\n" << (report.problems == 0 ? std::string("no problems found") : Counted(report.problems, "problem") + " found")
        << "\n";
}

}  // namespace

// Everything is collected before the first output. The exit status comes from the same count that
// both renderings show, so the two cannot disagree.
int CheckCommand(Context& context)
{
    const CheckReport report = CollectCheck(context);
    if (context.options.json) {
        RenderCheckJson(report, context);
    } else {
        RenderCheckText(report, context);
    }
    return report.problems == 0 ? kExitClean : kExitProblems;
}

}  // namespace zant::tool
