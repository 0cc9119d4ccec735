// zant-addin check: descriptors, modules and the dependency graph, without running add-in code.
#include "Commands.h"
#include "DependencyGraph.h"
#include "FlagTexts.h"
#include "Descriptors.h"
#include "Json.h"
#include "ModuleCheck.h"
#include "Table.h"
#include "WarningReport.h"

#include "zant/platform/FilePath.h"

#include <map>

namespace zant::tool {

// Validates add-ins without loading them and turns the result into a report and an exit status.
// The directory scan runs first because it fills the manager, and both the dependency graph and
// the module checks then read the registered add-ins back from there. Findings from the scan, the
// graph, the flag texts and the modules are added into one total before anything is printed. The
// JSON branch and the text branch report from the same collections, and each returns kExitClean
// just when that total is zero.
int CheckCommand(Context& context)
{
    const DirectoryScan scan = ScanDirectories(context.manager, context.directories.host, context.directories.read);
    const GraphFindings findings = AnalyseGraph(RegisteredGraph(context.manager));

    // Flag texts the manager reads as false though they look meant otherwise: descriptor, problem.
    std::vector<std::pair<std::wstring, std::string>> flags;
    // Flags are judged just for descriptors whose read outcome is Read or ModuleMissing; for other
    // outcomes the flag texts are passed over. One descriptor can add two entries, one for each
    // flag, and an empty text from MisreadFlag means there is nothing to report.
    for (const DescriptorEntry& entry : scan.descriptors) {
        if (entry.read != detail::ReadOutcome::Read && entry.read != detail::ReadOutcome::ModuleMissing) {
            continue;
        }
        for (const std::string& problem :
             {MisreadFlag("LoadAtStartUp", entry.loadAtStartUpText), MisreadFlag("Intrinsic", entry.intrinsicText)}) {
            if (!problem.empty()) {
                flags.emplace_back(entry.path, problem);
            }
        }
    }

    std::map<std::wstring, ModuleProblems> modules;  // by add-in id, registered add-ins only
    // The map orders modules by id, so both report forms list them in that order whatever order
    // the manager returns. FindAddin is used without a null test because the ids come from the
    // same manager, which nothing changes between the two calls.
    for (const std::wstring& id : context.manager.GetAllAddinIds()) {
        const std::wstring path = context.manager.FindAddin(id)->GetModulePath();
        modules[id] = CheckModule(path);
    }

    // A warning about a descriptor counts with that descriptor; the others (a directory that
    // does not exist) count on their own.
    std::size_t problems = findings.missing.size() + findings.cycles.size() + flags.size();
    // Adding every warning would count a bad descriptor twice, once here and once through its
    // status below. For example, one missing dependency, one cycle and one flag start the total at
    // 3; a warning tied to no descriptor makes it 4, and a duplicate id with its own warning makes
    // it 5, not 6.
    for (std::size_t i = 0; i < scan.warnings.size(); ++i) {
        problems += WarningDescriptor(scan, i).empty() ? 1 : 0;
    }
    for (const DescriptorEntry& entry : scan.descriptors) {
        problems += entry.status == DescriptorStatus::Ok ? 0 : 1;
    }
    // Only the problems list of a module adds to the total. Its notes and missingLibraries are
    // reported without changing the exit status, so a run can print notes and still end with "no
    // problems found".
    for (const auto& module : modules) {
        problems += module.second.problems.size();
    }

    if (context.options.json) {
        JsonWriter json;
        json.BeginObject().Key("version").Number(static_cast<long long>(kJsonVersion)).Key("command").String("check");
        WriteDirectories(context.directories, json);
        json.Key("warnings");
        WriteDiscoveryWarnings(scan, json);
        json.Key("descriptors").BeginArray();
        // Descriptors that are Ok are left out, so an empty array means that no descriptor has a
        // bad status. Flag findings go into their own array, since a descriptor that is Ok can
        // still have one.
        for (const DescriptorEntry& entry : scan.descriptors) {
            if (entry.status == DescriptorStatus::Ok) {
                continue;
            }
            json.BeginObject().Key("descriptor").String(entry.path).Key("id").String(entry.id)
                .Key("status").String(StatusText(entry.status)).Key("problem").String(entry.problem);
            if (entry.line > 0) {
                json.Key("line").Number(static_cast<long long>(entry.line))
                    .Key("column").Number(static_cast<long long>(entry.column));
            }
            json.EndObject();
        }
        json.EndArray().Key("flags").BeginArray();
        for (const auto& flag : flags) {
            json.BeginObject().Key("descriptor").String(flag.first).Key("problem").String(flag.second).EndObject();
        }
        json.EndArray().Key("missingDependencies").BeginArray();
        for (const auto& missing : findings.missing) {
            json.BeginObject().Key("addin").String(missing.first).Key("dependency").String(missing.second).EndObject();
        }
        json.EndArray().Key("cycles").BeginArray();
        for (const Cycle& cycle : findings.cycles) {
            json.BeginObject().Key("text").String(CycleText(cycle)).Key("members").BeginArray();
            for (const std::wstring& id : cycle) {
                json.String(id);
            }
            json.EndArray().EndObject();
        }
        // The truncation mark tells a consumer that the cycles array is not the full list; the
        // total counts the listed cycles and adds nothing for the rest.
        json.EndArray().Key("cyclesTruncated").Bool(findings.truncated).Key("modules").BeginArray();
        for (const auto& module : modules) {
            json.BeginObject().Key("addin").String(module.first)
                .Key("module").String(context.manager.FindAddin(module.first)->GetModulePath())
                .Key("problems").Strings(module.second.problems)
                .Key("missingLibraries").Strings(module.second.missingLibraries)
                .Key("notes").Strings(module.second.notes).EndObject();
        }
        json.EndArray().Key("problems").Number(static_cast<long long>(problems)).EndObject();
        // Every container is closed by now, so Text() ends the document with a line end.
        context.out << json.Text();
        return problems == 0 ? kExitClean : kExitProblems;
    }

    std::ostream& out = context.out;
    std::vector<std::string> directories;
    for (const std::wstring& directory : scan.directories) {
        directories.push_back(Utf8(directory));
    }
    PrintDirectories(context.directories, out);
    out << "Checking " << Join(directories, ", ") << ": " << scan.descriptors.size() << " descriptor"
        << (scan.descriptors.size() == 1 ? "" : "s") << ", " << modules.size() << " add-in"
        << (modules.size() == 1 ? "" : "s") << " registered\n";
    if (!scan.warnings.empty()) {
        out << "\nDiscovery warnings:\n";
        PrintDiscoveryWarnings(scan, out);
    }
    // The descriptor loop and the flag loop share this mark, so the heading appears once, before
    // whichever loop prints first, and not at all when neither has anything to print.
    bool heading = false;
    for (const DescriptorEntry& entry : scan.descriptors) {
        if (entry.status != DescriptorStatus::Ok) {
            out << (heading ? "" : "\nDescriptors:\n") << "  " << Utf8(entry.path) << ": " << StatusText(entry.status)
                << ": " << entry.problem << "\n";
            heading = true;
        }
    }
    for (const auto& flag : flags) {
        out << (heading ? "" : "\nDescriptors:\n") << "  " << Utf8(flag.first) << ": " << flag.second << "\n";
        heading = true;
    }
    if (!findings.missing.empty() || !findings.cycles.empty()) {
        out << "\nDependencies:\n";
        for (const auto& missing : findings.missing) {
            out << "  " << Utf8(missing.first) << " depends on " << Utf8(missing.second) << ", which is not registered\n";
        }
        for (const Cycle& cycle : findings.cycles) {
            out << "  cycle: " << CycleText(cycle) << "\n";
        }
        if (findings.truncated) {
            out << "  (more cycles exist than are listed; every dependency that closes a cycle is in one above)\n";
        }
    }
    // Reset so that the module section prints its own heading even when the descriptor section has
    // already printed one.
    heading = false;
    for (const auto& module : modules) {
        // The text form skips modules with neither problems nor notes, whereas the JSON form lists
        // every registered add-in.
        if (module.second.problems.empty() && module.second.notes.empty()) {
            continue;
        }
        // The module path is shown relative to the host directory to keep the line short; the JSON
        // form gives the path as the manager holds it.
        out << (heading ? "" : "\nModules:\n") << "  " << Utf8(module.first) << " ("
            << Utf8(FilePath::GetRelativePath(context.manager.FindAddin(module.first)->GetModulePath(),
                                              context.directories.host))
            << "):\n";
        heading = true;
        for (const std::string& problem : module.second.problems) {
            out << "    " << problem << "\n";
        }
        for (const std::string& note : module.second.notes) {
            out << "    note: " << note << "\n";
        }
    }
    out << "\n" << (problems == 0 ? std::string("no problems found") :
                    std::to_string(problems) + " problem" + (problems == 1 ? "" : "s") + " found") << "\n";
    return problems == 0 ? kExitClean : kExitProblems;
}

}  // namespace zant::tool
