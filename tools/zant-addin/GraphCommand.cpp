// zant-addin graph: the dependency graph in dot or mermaid, cycles and missing dependencies marked.
#include "Commands.h"
#include "DependencyGraph.h"
#include "Descriptors.h"
#include "Json.h"
#include "Table.h"

#include <map>
#include <set>
#include <sstream>

namespace zant::tool {
namespace {

// Turns the registered add-ins and their dependencies into a graph that other tools can read or
// draw. GraphCommand scans the directories to fill the manager, analyses the resulting graph once,
// and then writes it as JSON, dot or mermaid from the same sets of cycle edges and missing ids.
// The quoting helpers keep arbitrary ids from breaking the output syntax: for dot, a quote or a
// backslash gets a backslash before it, so a"b becomes "a\"b". The exit status depends on missing
// dependencies and cycles alone, not on the format.
std::string DotQuote(const std::wstring& text)
{
    std::string quoted = "\"";
    for (const char c : Utf8(text)) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Mermaid takes entity codes such as #quot; inside a quoted label where dot takes backslashes, so
// the characters are replaced and not escaped. The id a<b becomes "a#lt;b".
std::string MermaidLabel(const std::wstring& text)
{
    std::string label;
    for (const char c : Utf8(text)) {
        switch (c) {
        case '"': label += "#quot;"; break;
        case '<': label += "#lt;"; break;
        case '>': label += "#gt;"; break;
        default: label += c;
        }
    }
    return "\"" + label + "\"";
}

}  // namespace

int GraphCommand(Context& context)
{
    // Called for its effect on the manager, which RegisteredGraph reads next. The returned scan is
    // dropped, so bad descriptors are neither reported here nor reflected in the exit status.
    ScanDirectories(context.manager, context.directories.host, context.directories.read);
    const Graph graph = RegisteredGraph(context.manager);
    const GraphFindings findings = AnalyseGraph(graph);
    const auto cycleEdges = CycleEdges(findings.cycles);
    // Edges are looked up by the pair of dependant and dependency. Testing the two ends separately
    // would also mark an edge that merely joins two different cycles.
    const std::set<std::pair<std::wstring, std::wstring>> onCycle(cycleEdges.begin(), cycleEdges.end());
    // A set, so that an unregistered id needed by several add-ins gives one node while each
    // dependency on it keeps its own edge.
    std::set<std::wstring> missingIds;
    for (const auto& missing : findings.missing) {
        missingIds.insert(missing.second);
    }
    const int status = findings.missing.empty() && findings.cycles.empty() ? kExitClean : kExitProblems;
    std::ostream& out = context.out;

    if (context.options.json) {
        JsonWriter json;
        json.BeginObject().Key("version").Number(static_cast<long long>(kJsonVersion)).Key("command").String("graph");
        WriteDirectories(context.directories, json);
        json.Key("nodes").BeginArray();
        for (const auto& node : graph) {
            json.BeginObject().Key("id").String(node.first).Key("registered").Bool(true)
                .Key("intrinsic").Bool(node.second.intrinsic).Key("loadAtStartUp").Bool(node.second.loadAtStartUp)
                .EndObject();
        }
        // Missing ids are listed as nodes too, so that every edge below has both its ends in the
        // nodes array. Their two flags are written as false because no descriptor was registered
        // to supply them.
        for (const std::wstring& id : missingIds) {
            json.BeginObject().Key("id").String(id).Key("registered").Bool(false)
                .Key("intrinsic").Bool(false).Key("loadAtStartUp").Bool(false).EndObject();
        }
        json.EndArray().Key("edges").BeginArray();
        for (const auto& node : graph) {
            for (const std::wstring& dependency : node.second.dependencies) {
                json.BeginObject().Key("from").String(node.first).Key("to").String(dependency)
                    .Key("cycle").Bool(onCycle.count({node.first, dependency}) != 0)
                    .Key("missing").Bool(graph.count(dependency) == 0).EndObject();
            }
        }
        json.EndArray().Key("cycles").BeginArray();
        for (const Cycle& cycle : findings.cycles) {
            json.String(CycleText(cycle));
        }
        json.EndArray().EndObject();
        out << json.Text();
        return status;
    }

    // The directories open the report as comments, so that the output stays a valid graph.
    std::ostringstream printed;
    // The lines are first printed into a string because each needs the comment mark of the chosen
    // format in front, which PrintDirectories does not add.
    PrintDirectories(context.directories, printed);
    std::istringstream directories(printed.str());
    const std::string comment = context.options.format == "dot" ? "// " : "%% ";
    for (std::string line; std::getline(directories, line);) {
        out << comment << line << "\n";
    }
    if (context.options.format == "dot") {
        out << "// Intrinsic add-ins are boxes, start-up add-ins bold, the others ellipses; red edges lie\n"
               "// on a cycle; dashed red nodes are dependencies that are not registered.\n"
               "digraph addins {\n  rankdir=LR;\n";
        for (const auto& node : graph) {
            out << "  " << DotQuote(node.first) << " [shape=" << (node.second.intrinsic ? "box" : "ellipse")
                << (node.second.loadAtStartUp ? ", style=bold" : "") << "];\n";
        }
        for (const std::wstring& id : missingIds) {
            // The node keeps the plain id as its name and carries the remark in the label alone.
            // Edges name the plain id, so with the remark in the name they would lead to a second
            // node.
            out << "  " << DotQuote(id) << " [style=dashed, color=red, label=" << DotQuote(id + L" (not registered)")
                << "];\n";
        }
        for (const auto& node : graph) {
            for (const std::wstring& dependency : node.second.dependencies) {
                out << "  " << DotQuote(node.first) << " -> " << DotQuote(dependency);
                // Missing is tested first; an unregistered add-in has no node and no outgoing
                // edges, so an edge to it cannot lie on a cycle.
                if (graph.count(dependency) == 0) {
                    out << " [style=dashed, color=red]";
                } else if (onCycle.count({node.first, dependency}) != 0) {
                    out << " [color=red]";
                }
                out << ";\n";
            }
        }
        out << "}\n";
        return status;
    }

    // mermaid: node names n0, n1, ... carry the labels, so that any id is safe.
    std::map<std::wstring, std::string> names;
    for (const auto& node : graph) {
        // Since C++17 the right side of an assignment is evaluated first, so names.size() does not
        // yet count the new entry: the first name is n0, the next n1. The missing ids continue the
        // same numbering.
        names[node.first] = "n" + std::to_string(names.size());
    }
    for (const std::wstring& id : missingIds) {
        names[id] = "n" + std::to_string(names.size());
    }
    out << "%% Intrinsic add-ins are subroutine boxes, start-up add-ins rounded, the others plain;\n"
           "%% red links lie on a cycle; dotted links lead to dependencies that are not registered.\n"
           "graph LR\n";
    for (const auto& node : graph) {
        const std::string label = MermaidLabel(node.first);
        // One shape has to stand for both flags, and intrinsic wins: an intrinsic start-up add-in
        // is drawn as a subroutine box, whereas dot shows both properties.
        out << "  " << names[node.first]
            << (node.second.intrinsic ? "[[" + label + "]]" : node.second.loadAtStartUp ? "([" + label + "])" : "[" + label + "]")
            << "\n";
    }
    for (const std::wstring& id : missingIds) {
        // The class attached here gets its look from the classDef line written after the links.
        out << "  " << names[id] << "{{" << MermaidLabel(id + L" (not registered)") << "}}\n"
            << "  class " << names[id] << " missing\n";
    }
    std::vector<std::size_t> red;
    // Mermaid's linkStyle addresses links by their position in the output, counted from 0, so the
    // counter must advance for plain links too. If a plain link comes first and a missing one
    // second, red holds 1 and the output says "linkStyle 1".
    std::size_t link = 0;
    for (const auto& node : graph) {
        for (const std::wstring& dependency : node.second.dependencies) {
            const bool missing = graph.count(dependency) == 0;
            out << "  " << names[node.first] << (missing ? " -.-> " : " --> ") << names[dependency] << "\n";
            if (missing || onCycle.count({node.first, dependency}) != 0) {
                red.push_back(link);
            }
            ++link;
        }
    }
    out << "  classDef missing stroke:#d00,stroke-dasharray:4\n";
    for (const std::size_t index : red) {
        out << "  linkStyle " << index << " stroke:#d00\n";
    }
    return status;
}

}  // namespace zant::tool
