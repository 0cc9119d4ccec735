// Dependencies load first, in ascending order; cycles and missing dependencies end the walk.
#include "zant/test/LoadingFixture.h"

namespace zant::test {
namespace {

// Registers small dependency graphs, loads one add-in or walks its dependencies directly, and
// checks the order of initialisation and the warnings. LoadAddin walks the dependencies before it
// initialises the add-in, and each dependency goes through the same steps in turn. A cycle, a
// missing id or a failed dependency costs a warning but does not keep the requested add-in from
// loading.
constexpr char kWalk[] = "zant::AddinManager::LoadAddinDependencies";

using Lines = std::vector<std::wstring>;

// The id also serves as the module name, so the recorded module letters can be read as ids. Each
// id used here must therefore name an existing test module.
Descriptor DependsOn(const std::wstring& id, std::vector<std::wstring> dependencies)
{
    return AddinDescriptor(id, id, false, false, std::move(dependencies));
}

using DependencyTest = LoadingTest;

TEST_F(DependencyTest, AddinWithoutDependenciesWalksNothing)
{
    Register({AddinDescriptor(L"A", L"A")});
    EXPECT_EQ(manager.LoadAddinDependencies(*manager.FindAddin(L"A")), Succeeded);
    EXPECT_TRUE(Records().empty());
}

TEST_F(DependencyTest, DependenciesLoadInAscendingOrderEachCompleteBeforeTheNext)
{
    RecordingHandler handler;
    manager.GetAddinEvent()->AddHandler(&handler);
    Register({DependsOn(L"A", {L"C", L"B"}), DependsOn(L"B", {L"D"}), AddinDescriptor(L"C", L"C"),
              AddinDescriptor(L"D", L"D")});

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    // A lists C before B, but B is taken first by id, and its own dependency D comes before it.
    // Each event follows directly after its add-in's init, so a load is announced before the next
    // begins.
    EXPECT_EQ(Records(), (Lines{L"init:D", L"event 0 D", L"init:B", L"event 0 B", L"init:C", L"event 0 C", L"init:A",
                                L"event 0 A"}));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(DependencyTest, SharedDependencyLoadsOnceWithoutWarning)
{
    Register({DependsOn(L"A", {L"B", L"C"}), DependsOn(L"B", {L"D"}), DependsOn(L"C", {L"D"}),
              AddinDescriptor(L"D", L"D")});

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:D", L"init:B", L"init:C", L"init:A"}));
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(DependencyTest, CycleIsReportedWhereTheWalkMeetsItAndBothLoad)
{
    Register({DependsOn(L"A", {L"B"}), DependsOn(L"B", {L"A"}), DependsOn(L"C", {L"B"})});

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    // Loading A walks to B, whose walk meets A, still under resolution. The warning names B, the
    // add-in whose dependency closes the circle. B then initialises before A does.
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{169, kWalk, L"ID为B存在循环依赖"}}));
    EXPECT_EQ(Records(), (Lines{L"init:B", L"init:A"}));
    EXPECT_TRUE(manager.IsAddinLoaded(L"B"));

    // The ids under resolution were all released: a later walk through B sees no cycle.
    warnings.Clear();
    EXPECT_EQ(manager.LoadAddin(L"C"), Succeeded);
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(DependencyTest, CycleReportsTheOtherAddinWhenTheLoadStartsThere)
{
    Register({DependsOn(L"A", {L"B"}), DependsOn(L"B", {L"A"})});

    EXPECT_EQ(manager.LoadAddin(L"B"), Succeeded);
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{169, kWalk, L"ID为A存在循环依赖"}}));
    EXPECT_EQ(Records(), (Lines{L"init:A", L"init:B"}));
}

TEST_F(DependencyTest, AddinDependingOnItselfIsReportedAndLoaded)
{
    Register({DependsOn(L"A", {L"A"})});

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{169, kWalk, L"ID为A存在循环依赖"}}));
    EXPECT_EQ(Records(), (Lines{L"init:A"}));
}

TEST_F(DependencyTest, MissingDependencyEndsTheWalkButTheAddinLoads)
{
    // B sorts before the missing X and is loaded; Y sorts after it and is not.
    Register({DependsOn(L"A", {L"Y", L"X", L"B"}), AddinDescriptor(L"B", L"B"), AddinDescriptor(L"Y", L"C")});

    // The direct call returns NotLoaded because of X, although B has been loaded by then. A itself
    // is not touched by a walk of its dependencies.
    EXPECT_EQ(manager.LoadAddinDependencies(*manager.FindAddin(L"A")), NotLoaded);
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{173, kWalk, L"ID为A的依赖项X不存在"}}));
    EXPECT_EQ(Records(), (Lines{L"init:B"}));

    warnings.Clear();
    // LoadAddin repeats the walk, so X is reported again, while B is already loaded and adds no
    // second record. The walk's NotLoaded result does not stop A.
    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{173, kWalk, L"ID为A的依赖项X不存在"}}));
    EXPECT_EQ(Records(), (Lines{L"init:B", L"init:A"}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"Y"));
}

TEST_F(DependencyTest, DependencyThatFailsToLoadDoesNotEndTheWalk)
{
    Register({DependsOn(L"A", {L"C", L"NoInit"}), AddinDescriptor(L"C", L"C"), AddinDescriptor(L"NoInit", L"NoInit")});

    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    // The only warning comes from the failed load itself, with a single try; the walk adds none of
    // its own, unlike for a missing id.
    EXPECT_EQ(warnings.Manager(),
              (std::vector<Warning>{{225, "zant::AddinManager::LoadAddin", L"获取函数InitializeAddin地址失败"}}));
    EXPECT_EQ(Records(), (Lines{L"init:C", L"init:A"}));
}

}  // namespace
}  // namespace zant::test
