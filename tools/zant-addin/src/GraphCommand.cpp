// zant-addin graph: the dependency graph in dot or mermaid, cycles and missing dependencies marked.
#include "Commands.h"
#include "DependencyGraph.h"
#include "Descriptors.h"
#include "Json.h"
#include "Table.h"
#include "WarningReport.h"

#include <map>
#include <set>
#include <sstream>

namespace zant::tool {
namespace {

// The result is a dot quoted string. A double quote in the text would end it early and a backslash
// would start an escape, so each gets a backslash in front: a"b comes out as "a\"b".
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

// Mermaid has no backslash escape inside a quoted label; it takes entities written with # instead
// of &. A raw quote would end the label and angle brackets could be taken as markup, so A<B>
// becomes "A#lt;B#gt;".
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

// What the graph command shows: the registered graph and what is wrong in it, and what discovery
// warned about on the way.
struct GraphReport {
    DirectoryScan scan;
    // Keyed by add-in id and holding registered add-ins only: the renderers take a dependency
    // without a key here as missing.
    Graph graph;
    GraphFindings findings;
    std::set<std::pair<std::wstring, std::wstring>> onCycle;  // edges on any cycle
    std::set<std::wstring> missingIds;                         // dependencies not registered
};

// The order matters: the scan is handed the manager first, and the graph is then read from that
// same manager. The renderers and the exit status work from this one report, so they cannot
// disagree.
GraphReport CollectGraph(Context& context)
{
    GraphReport report;
    report.scan = ScanDirectories(context.manager, context.directories.host, context.directories.read);
    report.graph = RegisteredGraph(context.manager);
    report.findings = AnalyseGraph(report.graph);
    // Exact however far the listing of cycles went: the edges inside strongly connected parts.
    const auto cycleEdges = EdgesOnCycles(report.graph);
    report.onCycle.insert(cycleEdges.begin(), cycleEdges.end());
    // The second half of each pair is the id depended on. The set folds repeats, so an id that
    // three add-ins lack still gives one node.
    for (const auto& missing : report.findings.missing) {
        report.missingIds.insert(missing.second);
    }
    return report;
}

// Missing dependencies are listed after the registered add-ins, so that an edge leading to one
// finds its node. Nothing is known of their flags, and the false values written for them are
// placeholders; "registered" tells the two kinds apart.
void WriteNodes(const GraphReport& report, JsonWriter& json)
{
    json.Key("nodes").BeginArray();
    for (const auto& node : report.graph) {
        json.BeginObject().Key("id").String(node.first).Key("registered").Bool(true)
            .Key("intrinsic").Bool(node.second.intrinsic).Key("loadAtStartUp").Bool(node.second.loadAtStartUp)
            .EndObject();
    }
    for (const std::wstring& id : report.missingIds) {
        json.BeginObject().Key("id").String(id).Key("registered").Bool(false)
            .Key("intrinsic").Bool(false).Key("loadAtStartUp").Bool(false).EndObject();
    }
    json.EndArray();
}

void RenderGraphJson(const GraphReport& report, const Context& context)
{
    JsonWriter json;
    BeginJsonReport(json, Command::Graph);
    WriteDirectories(context.directories, json);
    WriteNodes(report, json);
    json.Key("edges").BeginArray();
    for (const auto& node : report.graph) {
        for (const std::wstring& dependency : node.second.dependencies) {
            // The key is the ordered pair. With A -> B, B -> A and A -> C, the first two edges are
            // marked, while A -> C is not, although A itself lies on the cycle.
            json.BeginObject().Key("from").String(node.first).Key("to").String(dependency)
                .Key("cycle").Bool(report.onCycle.count({node.first, dependency}) != 0)
                .Key("missing").Bool(report.graph.count(dependency) == 0).EndObject();
        }
    }
    json.EndArray().Key("cycles").BeginArray();
    // This listing may stop short of all cycles, so a reader who needs to know whether an edge is
    // on one should use the edge's own "cycle" member.
    for (const Cycle& cycle : report.findings.cycles) {
        json.String(CycleText(cycle));
    }
    json.EndArray().Key("warnings");
    WriteDiscoveryWarnings(report.scan, json);
    json.EndObject();
    context.out << json.Text();
}

// The directories and discovery's warnings open the report as comments, so that the output stays
// a valid graph.
void PrintComments(const GraphReport& report, const Context& context, const std::string& comment)
{
    // The two printers write plain lines and know nothing of comment marks. Their output is
    // collected and split again so that each line gets the mark, also where one warning spans
    // several lines; a line without it would be parsed as part of the graph.
    std::ostringstream printed;
    PrintDirectories(context.directories, printed);
    PrintDiscoveryWarnings(report.scan, printed);
    std::istringstream lines(printed.str());
    for (std::string line; std::getline(lines, line);) {
        context.out << comment << line << "\n";
    }
}

// Nodes are declared before the edges, and both name a node by its quoted id, which is how dot
// matches them.
void RenderDot(const GraphReport& report, std::ostream& out)
{
    out << "// Intrinsic add-ins are boxes, start-up add-ins bold, the others ellipses; red edges lie\n"
           "// on a cycle; dashed red nodes are dependencies that are not registered.\n"
           "digraph addins {\n  rankdir=LR;\n";
    for (const auto& node : report.graph) {
        // Shape and style are independent here: an intrinsic add-in that also loads at start-up is
        // a bold box.
        out << "  " << DotQuote(node.first) << " [shape=" << (node.second.intrinsic ? "box" : "ellipse")
            << (node.second.loadAtStartUp ? ", style=bold" : "") << "];\n";
    }
    for (const std::wstring& id : report.missingIds) {
        // Only the label gets the suffix. The node's name stays the bare id, as otherwise the
        // edges below would create a second, unstyled node.
        out << "  " << DotQuote(id) << " [style=dashed, color=red, label=" << DotQuote(id + L" (not registered)")
            << "];\n";
    }
    for (const auto& node : report.graph) {
        for (const std::wstring& dependency : node.second.dependencies) {
            out << "  " << DotQuote(node.first) << " -> " << DotQuote(dependency);
            if (report.graph.count(dependency) == 0) {
                out << " [style=dashed, color=red]";
            } else if (report.onCycle.count({node.first, dependency}) != 0) {
                out << " [color=red]";
            }
            out << ";\n";
        }
    }
    out << "}\n";
}

// Node names n0, n1, ... carry the labels, so that any id is safe.
void RenderMermaid(const GraphReport& report, std::ostream& out)
{
    std::map<std::wstring, std::string> names;
    for (const auto& node : report.graph) {
        // The right side of an assignment is evaluated first (C++17), so size() does not yet count
        // the new entry: the first id becomes n0, and after three registered add-ins the first
        // missing one becomes n3.
        names[node.first] = "n" + std::to_string(names.size());
    }
    for (const std::wstring& id : report.missingIds) {
        names[id] = "n" + std::to_string(names.size());
    }
    out << "%% Intrinsic add-ins are subroutine boxes, start-up add-ins rounded, the others plain;\n"
           "%% red links lie on a cycle; dotted links lead to dependencies that are not registered.\n"
           "graph LR\n";
    for (const auto& node : report.graph) {
        const std::string label = MermaidLabel(node.first);
        // A node has a single shape in Mermaid, so intrinsic wins over start-up here, whereas the
        // dot output shows both.
        out << "  " << names[node.first]
            << (node.second.intrinsic ? "[[" + label + "]]" : node.second.loadAtStartUp ? "([" + label + "])" : "[" + label + "]")
            << "\n";
    }
    for (const std::wstring& id : report.missingIds) {
        out << "  " << names[id] << "{{" << MermaidLabel(id + L" (not registered)") << "}}\n"
            << "  class " << names[id] << " missing\n";
    }
    std::vector<std::size_t> red;
    // Mermaid's linkStyle addresses a link by its zero-based position in the output, so this
    // counter must advance once for each link printed, coloured or not. If only the second of
    // three links is on a cycle, `red` holds 1 and the line is "linkStyle 1 stroke:#d00".
    std::size_t link = 0;
    for (const auto& node : report.graph) {
        for (const std::wstring& dependency : node.second.dependencies) {
            const bool missing = report.graph.count(dependency) == 0;
            // The [] lookup would quietly insert an empty name for an id that was not numbered
            // above, so both naming loops have to run before the links are written.
            out << "  " << names[node.first] << (missing ? " -.-> " : " --> ") << names[dependency] << "\n";
            if (missing || report.onCycle.count({node.first, dependency}) != 0) {
                red.push_back(link);
            }
            ++link;
        }
    }
    out << "  classDef missing stroke:#d00,stroke-dasharray:4\n";
    for (const std::size_t index : red) {
        out << "  linkStyle " << index << " stroke:#d00\n";
    }
}

}  // namespace

// With --json the format option is not looked at; otherwise anything but "dot" is drawn as
// Mermaid. The exit status comes from the report alone and is the same for each output form.
int GraphCommand(Context& context)
{
    const GraphReport report = CollectGraph(context);
    if (context.options.json) {
        RenderGraphJson(report, context);
    } else if (context.options.format == "dot") {
        PrintComments(report, context, "// ");
        RenderDot(report, context.out);
    } else {
        PrintComments(report, context, "%% ");
        RenderMermaid(report, context.out);
    }
    // A directory that could not be read is a problem, as for check: a mistyped path is no clean graph.
    return report.findings.missing.empty() && report.onCycle.empty() && UnreadDirectoryWarnings(report.scan) == 0
               ? kExitClean
               : kExitProblems;
}

}  // namespace zant::tool
