// The load diagnosis on registries built in memory: the chain of causes cut at its depth and where
// a cycle closes, and a chain of 50,000 add-ins walked on the default stack.
#include "LoadDiagnosis.h"
#include "Table.h"

#include "zant/addin/internal/MakeAddinInfo.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace zant::tool {
namespace {

std::wstring Id(std::size_t n)
{
    return L"N" + std::to_wstring(n);
}

// Registers each add-in (id, its dependencies), the first one loaded at start-up, each with the
// module file `module`; nothing is loaded.
void Register(const std::vector<std::pair<std::wstring, WStringSet>>& addins, const std::wstring& module)
{
    auto* manager = static_cast<AddinManager*>(AddinManager::GetInstance());
    for (std::size_t i = 0; i < addins.size(); ++i) {
        detail::DescriptorRecord record;
        record.id = addins[i].first;
        record.modulePath = module;
        record.loadAtStartUp = i == 0;
        record.dependencies = addins[i].second;
        std::wstring message;
        ASSERT_TRUE(manager->RegisterAddin(detail::MakeAddinInfo(std::move(record)), message));
    }
}

std::string Missing(const std::wstring& id)
{
    std::wstring relative;
    AddinManager::GetInstance()->GetAddinRelativeModulePath(id, relative);
    return "its module " + Utf8(relative) + " is missing";
}

const AddinOutcome& OutcomeOf(const LoadDiagnosis& diagnosis, const std::wstring& id)
{
    for (const AddinOutcome& outcome : diagnosis.outcomes) {
        if (outcome.id == id) {
            return outcome;
        }
    }
    ADD_FAILURE() << "no outcome for " << Utf8(id);
    static const AddinOutcome none;
    return none;
}

// A chain N0 -> N1 -> ... -> N49999 of one real module that nothing loaded (as after a batch that
// stopped): each add-in's causes fold in its dependencies' eight levels down and stop there; the
// walks (reach, cycles, causes) keep their own stacks.
TEST(LoadDiagnosis, ChainOfFiftyThousandIsDiagnosedOnTheDefaultStack)
{
    const std::size_t count = 50000;
    std::vector<std::pair<std::wstring, WStringSet>> addins;
    for (std::size_t i = 0; i < count; ++i) {
        addins.push_back({Id(i), i + 1 < count ? WStringSet{Id(i + 1)} : WStringSet()});
    }
    Register(addins, test::ModulePath(L"A"));
    const LoadDiagnosis diagnosis = DiagnoseLoad(*static_cast<AddinManager*>(AddinManager::GetInstance()), {});
    ASSERT_EQ(diagnosis.outcomes.size(), count);

    // The causes of N<n> at `depth` of the fold, as the diagnosis words them.
    std::function<std::string(std::size_t, int)> folded = [&](std::size_t n, int depth) {
        if (n + 1 == count) {
            return std::string("its load failed (see the warnings above)");
        }
        std::string text = "its dependency " + Utf8(Id(n + 1)) + " is not loaded";
        return depth < 8 ? text + " (" + folded(n + 1, depth + 1) + ")" : text;
    };
    for (const std::size_t n : {std::size_t{0}, std::size_t{25000}, count - 9, count - 2, count - 1}) {
        const AddinOutcome& outcome = OutcomeOf(diagnosis, Id(n));
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.summary, Utf8(Id(n)) + " not loaded: " + folded(n, 0)) << n;
    }
}

// A cycle is cut where it closes: the add-in's own dependency is not folded in again, and each
// member names the cycle.
TEST(LoadDiagnosis, CycleIsCutWhereItCloses)
{
    test::TempTree tree;
    Register({{L"A", {L"B"}}, {L"B", {L"C", L"X"}}, {L"C", {L"A"}}}, tree.Path("gone"));
    const LoadDiagnosis diagnosis = DiagnoseLoad(*static_cast<AddinManager*>(AddinManager::GetInstance()), {});
    const std::string cycle = "it is on the dependency cycle A -> B -> C -> A";
    EXPECT_EQ(OutcomeOf(diagnosis, L"A").causes,
              (std::vector<std::string>{
                  Missing(L"A"),
                  "its dependency B is not loaded (" + Missing(L"B") + "; its dependency C is not loaded (" +
                      Missing(L"C") + "; its dependency A is not loaded; " + cycle +
                      "); its dependency X is not registered; " + cycle + ")",
                  cycle}));
}

// Nine levels of six add-ins, each depending on all six of the next: 6^8 paths lead down from
// the top, but each dependency's causes are folded in once and named again as "(as above)".
TEST(LoadDiagnosis, WideGraphFoldsEachDependencyOnce)
{
    const std::size_t levels = 9, width = 6;
    const auto id = [](std::size_t level, std::size_t i) { return L"L" + std::to_wstring(level) + L"_" + std::to_wstring(i); };
    std::vector<std::pair<std::wstring, WStringSet>> addins;
    for (std::size_t level = 0; level < levels; ++level) {
        for (std::size_t i = 0; i < width; ++i) {
            WStringSet next;
            for (std::size_t j = 0; level + 1 < levels && j < width; ++j) {
                next.insert(id(level + 1, j));
            }
            addins.push_back({id(level, i), next});
        }
    }
    Register(addins, test::ModulePath(L"A"));
    const LoadDiagnosis diagnosis = DiagnoseLoad(*static_cast<AddinManager*>(AddinManager::GetInstance()), {});
    const std::string summary = OutcomeOf(diagnosis, id(0, 0)).summary;
    const auto count = [&summary](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = summary.find(text); at != std::string::npos; at = summary.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    for (std::size_t level = 1; level < levels; ++level) {
        const std::string named = "its dependency " + Utf8(id(level, 2)) + " is not loaded (";
        EXPECT_EQ(count(named) - count(named + "as above)"), 1u) << level;  // folded in once
    }
    // Below the top, five of each level's six add-ins name the next level's six "as above".
    EXPECT_EQ(count(" (as above)"), (levels - 2) * (width - 1) * width);
    EXPECT_LT(summary.size(), 20000u);
}

}  // namespace
}  // namespace zant::tool
