// check finds every cycle and every missing dependency that loading warns about: for each graph
// of the table, check runs first, then the same tree is loaded in the same process and the
// loading walk's warnings are compared with check's findings.
#include "ToolRunner.h"

#include "zant/addin/IAddinManager.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace zant::test {
namespace {

struct GraphCase {
    const char* name;
    std::map<std::wstring, std::vector<std::wstring>> dependencies;  // every id, start-up
    std::vector<std::string> cycles;   // check's exact cycle lines, when listed in full
    std::vector<std::string> missing;  // "X depends on Y"
    friend void PrintTo(const GraphCase& graph, std::ostream* out) { *out << graph.name; }
};

// The complete graph on eight add-ins: more elementary cycles (16064) than check lists.
std::map<std::wstring, std::vector<std::wstring>> Complete()
{
    const std::vector<std::wstring> ids = {L"A", L"B", L"C", L"D", L"E", L"F", L"G", L"H"};
    std::map<std::wstring, std::vector<std::wstring>> graph;
    for (const std::wstring& id : ids) {
        for (const std::wstring& other : ids) {
            if (other != id) {
                graph[id].push_back(other);
            }
        }
    }
    return graph;
}

const GraphCase kCases[] = {
    {"Chain", {{L"A", {L"B"}}, {L"B", {L"C"}}, {L"C", {}}}, {}, {}},
    {"SelfDependency", {{L"A", {L"A"}}}, {"A -> A"}, {}},
    {"TwoSeparateCycles", {{L"A", {L"B"}}, {L"B", {L"A"}}, {L"C", {L"D"}}, {L"D", {L"E"}}, {L"E", {L"C"}}},
     {"A -> B -> A", "C -> D -> E -> C"}, {}},
    {"CycleReachedLate", {{L"A", {L"B"}}, {L"B", {L"C"}}, {L"C", {L"D"}}, {L"D", {L"B"}}}, {"B -> C -> D -> B"}, {}},
    {"SharedMembers", {{L"A", {L"B", L"C"}}, {L"B", {L"A"}}, {L"C", {L"A"}}}, {"A -> B -> A", "A -> C -> A"}, {}},
    {"MissingAndCycle", {{L"A", {L"B", L"Gone"}}, {L"B", {L"A", L"Lost"}}}, {"A -> B -> A"},
     {"A depends on Gone", "B depends on Lost"}},
    // The walk stops at the first missing dependency of B and never reaches the cycle through
    // C; check still lists it.
    {"CycleHiddenBehindMissing", {{L"A", {L"B"}}, {L"B", {L"Absent", L"C"}}, {L"C", {L"B"}}}, {"B -> C -> B"},
     {"B depends on Absent"}},
    {"Complete", Complete(), {}, {}},
};

class CycleAgreement : public ::testing::TestWithParam<GraphCase> {};

TEST_P(CycleAgreement, CheckCoversWhatLoadingWarnsAbout)
{
    const GraphCase& graph = GetParam();
    TempTree tree;
    const std::vector<std::wstring> modules = {L"A", L"B", L"C", L"D", L"E", L"F", L"G", L"H"};
    std::size_t next = 0;
    for (const auto& node : graph.dependencies) {
        tree.WriteDescriptor(StringUtil::ToString(node.first) + ".addin",
                             AddinDescriptor(node.first, modules.at(next++), true, false, node.second));
    }

    const ToolResult check = RunZantAddin({"check", Argument(tree.Path())});
    const std::vector<std::string> cycleLines = LinesAfter(check.out, "  cycle: ");
    std::vector<std::string> missingLines;
    for (std::string line : LinesAfter(check.out, "  ")) {
        const std::size_t at = line.find(", which is not registered");
        if (at != std::string::npos) {
            missingLines.push_back(line.substr(0, at));
        }
    }
    const bool clean = std::string(graph.name) == "Chain";
    EXPECT_EQ(check.status, clean ? 0 : 1) << check.out;
    if (std::string(graph.name) != "Complete") {
        EXPECT_EQ(cycleLines, graph.cycles) << check.out;
    } else {
        EXPECT_EQ(LinesAfter(check.out, "  (the listing of cycles stopped at its budget, at 1000 cycles;").size(), 1u);
    }
    EXPECT_EQ(missingLines, graph.missing);

    // The add-ins of the components whose cycles were not all listed.
    std::set<std::string> inComponents;
    for (const std::string& line : LinesAfter(check.out, "  cycles not all listed among ")) {
        for (std::size_t start = line.find(": ") + 2;;) {
            const std::size_t comma = line.find(", ", start);
            inComponents.insert(line.substr(start, comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 2;
        }
    }
    EXPECT_EQ(inComponents.empty(), std::string(graph.name) != "Complete") << check.out;

    // The members of each listed cycle, and every dependency edge that closes one.
    std::set<std::pair<std::string, std::string>> cycleEdges;
    for (const std::string& line : cycleLines) {
        std::vector<std::string> members;
        for (std::size_t start = 0;;) {
            const std::size_t arrow = line.find(" -> ", start);
            members.push_back(line.substr(start, arrow - start));
            if (arrow == std::string::npos) {
                break;
            }
            start = arrow + 4;
        }
        for (std::size_t i = 0; i + 1 < members.size(); ++i) {
            cycleEdges.insert({members[i], members[i + 1]});
        }
    }

    WarningCapture warnings;
    IAddinManager::Get()->LoadAddins(tree.Path());
    std::size_t cycleWarnings = 0;
    for (const Warning& warning : warnings.Manager()) {
        const std::string message = StringUtil::ToString(warning.message);
        if (warning.line == 169) {
            ++cycleWarnings;
            // "ID为<X>存在循环依赖": X has a dependency on the walk's path, so an edge out of X
            // lies on a listed cycle, or X is in a component whose cycles were not all listed.
            const std::string id = message.substr(std::string("ID为").size(),
                                                  message.size() - std::string("ID为").size() -
                                                      std::string("存在循环依赖").size());
            const bool listed = inComponents.count(id) != 0 ||
                                std::any_of(cycleEdges.begin(), cycleEdges.end(),
                                            [&](const auto& edge) { return edge.first == id; });
            EXPECT_TRUE(listed) << id << " warned about a cycle that check does not list\n" << check.out;
        } else if (warning.line == 173) {
            // "ID为<X>的依赖项<Y>不存在"
            const std::size_t of = message.find("的依赖项");
            const std::string id = message.substr(std::string("ID为").size(), of - std::string("ID为").size());
            const std::string dependency = message.substr(of + std::string("的依赖项").size(),
                                                          message.size() - of - std::string("的依赖项").size() -
                                                              std::string("不存在").size());
            EXPECT_NE(std::find(missingLines.begin(), missingLines.end(), id + " depends on " + dependency),
                      missingLines.end())
                << message;
        }
    }
    // The walk met the cycles wherever it was not stopped first.
    EXPECT_EQ(cycleWarnings > 0, std::string(graph.name) != "Chain" && std::string(graph.name) != "CycleHiddenBehindMissing");

    if (std::string(graph.name) == "Complete") {
        // The JSON report names the component whose listing stopped, with its 56 dependencies.
        const ToolResult json = RunZantAddin({"check", Argument(tree.Path()), "--json"});
        EXPECT_NE(json.out.find("\"cyclesTruncated\":true,\"cycleLimit\":\"1000 cycles\",\"cycleComponents\":[{\"members\":[\"A\",\"B\",\"C\",\"D\","
                                "\"E\",\"F\",\"G\",\"H\"],\"dependencies\":56}]"),
                  std::string::npos)
            << json.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Graphs, CycleAgreement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GraphCase>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace zant::test
