// Batch loading: everything is read first, then intrinsic add-ins, then start-up add-ins.
#include "zant/test/LoadingFixture.h"

#include "zant/platform/DebugMessageMgr.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/OsProbe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zant::test {
namespace {

// Both LoadAddins overloads warn under this one name, so the line number in an expected warning is
// what tells them apart: 413, 421 and 434 from the set of directories, 457, 475 and 488 from the
// single directory.
constexpr char kBatch[] = "zant::AddinManager::LoadAddins";
constexpr char kLoad[] = "zant::AddinManager::LoadAddin";
// The text of warning 225, which LoadAddin gives for the NoInit module. It comes once per attempt,
// so the number of these in an expected list is the number of tries.
const std::wstring kNoEntry = L"获取函数InitializeAddin地址失败";

using Lines = std::vector<std::wstring>;

// The two flags are positional and easy to swap: `false, true` makes an intrinsic add-in, `true,
// false` a start-up one, and `false, false` one that a batch loads just as a dependency.
Descriptor Addin(const std::wstring& id, const std::wstring& module, bool loadAtStartUp, bool intrinsic,
                 std::vector<std::wstring> dependencies = {})
{
    return AddinDescriptor(id, module, loadAtStartUp, intrinsic, std::move(dependencies));
}

class BatchTest : public LoadingTest {
protected:
    // Writes descriptors into a directory of the tree without reading them: the batch reads.
    std::wstring Directory(const std::string& name, const std::vector<Descriptor>& descriptors)
    {
        for (const Descriptor& descriptor : descriptors) {
            // The id becomes the file name, so two descriptors with the same id need two
            // directories; in one directory they would share a path.
            tree.WriteDescriptor(name + "/" + StringUtil::ToString(*descriptor.id) + ".addin", descriptor);
        }
        return tree.Path(name);
    }

    // A module copied for the test and deleted after its descriptor was read.
    Descriptor DeletedModule(const std::wstring& id, bool loadAtStartUp)
    {
        Descriptor descriptor = Addin(id, L"A", loadAtStartUp, false);
        // Every id gets its own copy under modules/, so deleting it leaves the shared module A
        // alone and the missing-module warnings of two add-ins can be told apart by path.
        descriptor.relativePath = tree.CopyModule(L"A", "modules/" + StringUtil::ToString(id));
        m_deleted.push_back(*descriptor.relativePath);
        return descriptor;
    }
    // DeletedModule just copies the file and remembers its path. Call this after Register, so that
    // the descriptors are read while their modules still exist and the batch then finds them gone.
    void DeleteModules()
    {
        for (const std::wstring& path : m_deleted) {
            std::filesystem::remove(Native(path));
        }
    }

private:
    std::vector<std::wstring> m_deleted;
};

struct OrderCase {
    std::wstring intrinsic, dependency, startUp;

    // Also the suffix of the generated test name, for example I_D_S, so the ids must stay letters,
    // digits or underscores and each combination must be unique, as GoogleTest demands.
    std::string Name() const { return StringUtil::ToString(intrinsic + L"_" + dependency + L"_" + startUp); }
    friend void PrintTo(const OrderCase& ids, std::ostream* out) { *out << ids.Name(); }
};

class BatchOrderTest : public BatchTest, public ::testing::WithParamInterface<OrderCase> {};

// The modules are tied to the roles while the ids vary, so one expected list serves all cases.
// With the ids c, b, a, plain id order would start with the start-up add-in and give C, B, A; the
// records must still read A, B, C.
TEST_P(BatchOrderTest, IntrinsicThenDependencyThenStartUpWhateverTheIds)
{
    const OrderCase& ids = GetParam();
    // The dependency has neither flag, so it loads because the start-up add-in names it; Idle is
    // the same without a dependant and must stay unloaded.
    const std::wstring directory =
        Directory("batch", {Addin(ids.intrinsic, L"A", false, true), Addin(ids.dependency, L"B", false, false),
                            Addin(ids.startUp, L"C", true, false, {ids.dependency}), Addin(L"Idle", L"D", false, false)});

    EXPECT_EQ(manager.LoadAddins(WStringSet{directory}), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"init:B", L"init:C"}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"Idle")) << "neither intrinsic nor start-up, and nothing depends on it";
    EXPECT_TRUE(warnings.All().empty());
}

INSTANTIATE_TEST_SUITE_P(IdOrders, BatchOrderTest,
                         ::testing::Values(OrderCase{L"I", L"D", L"S"}, OrderCase{L"c", L"b", L"a"},
                                           OrderCase{L"a", L"c", L"b"}, OrderCase{L"b", L"a", L"c"}),
                         [](const ::testing::TestParamInfo<OrderCase>& param) { return param.param.Name(); });

TEST_F(BatchTest, IntrinsicAddinsLoadInAscendingIdOrder)
{
    // Ids and modules are crossed: id a uses module B and id b uses module A. Seeing init:B first
    // therefore shows that the id decides, not the module name or the order of writing.
    const std::wstring directory = Directory("batch", {Addin(L"b", L"A", false, true), Addin(L"a", L"B", false, true)});
    EXPECT_EQ(manager.LoadAddins(WStringSet{directory}), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:B", L"init:A"}));
}

TEST_F(BatchTest, AddinBothIntrinsicAndStartUpLoadsOnceInTheIntrinsicPass)
{
    // In one pass by id, a (module B) would come before b (module A). init:A first shows that b
    // went in the intrinsic pass, and its single init:A that the start-up pass did not load it
    // again.
    const std::wstring directory = Directory("batch", {Addin(L"b", L"A", true, true), Addin(L"a", L"B", true, false)});
    EXPECT_EQ(manager.LoadAddins(WStringSet{directory}), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A", L"init:B"}));
}

TEST_F(BatchTest, StartUpAddinThatFailsIsTriedTwiceThenReported)
{
    const std::wstring directory = Directory("batch", {Addin(L"S", L"NoInit", true, false)});
    // The batch still returns Succeeded when an add-in fails; the failure shows in the warnings
    // alone.
    EXPECT_EQ(manager.LoadAddins(WStringSet{directory}), Succeeded);
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{225, kLoad, kNoEntry},
                                                        {225, kLoad, kNoEntry},
                                                        {434, kBatch, ModulePath(L"NoInit") + L"插件加载失败！"}}));
}

TEST_F(BatchTest, IntrinsicAddinThatFailsIsTriedOnceThenReported)
{
    // Both flags are set on purpose: a single 225 and no 434 show that the start-up pass does not
    // try again an add-in that already failed in the intrinsic pass.
    const std::wstring directory = Directory("batch", {Addin(L"I", L"NoInit", true, true)});
    EXPECT_EQ(manager.LoadAddins(WStringSet{directory}), Succeeded);
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{225, kLoad, kNoEntry},
                                                        {421, kBatch, ModulePath(L"NoInit") + L"插件加载失败！"}}));
}

TEST_F(BatchTest, MissingModuleFilesAreReportedForEveryRecordAndOnlySelectedOnesAreTried)
{
    const Descriptor loud = DeletedModule(L"Loud", true);
    const Descriptor quiet = DeletedModule(L"Quiet", false);
    Register({loud, quiet});
    DeleteModules();

    // The empty set reads nothing: the candidates come from what is registered already.
    EXPECT_EQ(manager.LoadAddins(WStringSet{}), Succeeded);
    // The batch's own check (413) and LoadAddin (200) use the same text. Loud gets one 413, two
    // tries at 200 and the final 434; Quiet, with neither flag, stops after its 413.
    const std::wstring loudMissing = *loud.relativePath + L"模块不存在";
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{413, kBatch, loudMissing},
                                                        {413, kBatch, *quiet.relativePath + L"模块不存在"},
                                                        {200, kLoad, loudMissing},
                                                        {200, kLoad, loudMissing},
                                                        {434, kBatch, *loud.relativePath + L"插件加载失败！"}}));
}

// The candidates are taken record by record: a handler of the missing-module warning that
// unloads an add-in further on makes it a candidate, and one that loads another leaves the batch
// nothing to do for it, as if the batch had asked the loaded-module table at each record.
TEST_F(BatchTest, MissingModuleHandlerThatUnloadsAndLoadsWhileCandidatesAreTakenIsSeen)
{
    // A is there to raise warning 413 before the records of B and C are reached. It has neither
    // flag, so it draws no further warning.
    const Descriptor gone = DeletedModule(L"A", false);
    Register({gone, Addin(L"B", L"B", true, false), Addin(L"C", L"C", true, false)});
    DeleteModules();
    // B is loaded before the batch, so a list of unloaded add-ins made up front would leave it
    // out. Clearing the records afterwards makes a later init:B the batch's own.
    ASSERT_EQ(manager.LoadAddin(L"B"), Succeeded);
    ClearRecords();
    warnings.Clear();
    DebugMessageMgr* service = DebugMessageMgr::GetDebugMessageMgr();
    // Declared before the call because the lambda refers to it: SetWarnHandler hands back the
    // handler it replaces, which the lambda then calls so that the fixture goes on recording
    // warnings.
    DebugMessageMgr::WarnHandler capture;
    bool acted = false;
    capture = service->SetWarnHandler([&](const DebugWarning& warning) {
        capture(warning);
        // The flag is set before the loads, so a warning raised inside them cannot start the same
        // work again.
        if (!acted && warning.line == 413) {
            acted = true;
            // A failing ASSERT here leaves the lambda, not the test, so the code below still runs
            // and puts the old handler back.
            ASSERT_EQ(manager.LoadAddin(L"C"), Succeeded);
            ASSERT_EQ(manager.UnLoadAddin(L"B", nullptr), Succeeded);
        }
    });
    EXPECT_EQ(manager.LoadAddins(WStringSet{}), Succeeded);
    // The lambda holds references to locals of this test, so it must be replaced before they go
    // out of scope.
    service->SetWarnHandler(capture);

    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{413, kBatch, *gone.relativePath + L"模块不存在"}}));
    EXPECT_EQ(Records(), (Lines{L"init:C", L"uninit:B", L"init:B"})) << "B loads again; C once";
}

TEST_F(BatchTest, SecondBatchRereadsAndRetriesOnlyWhatIsStillNotLoaded)
{
    const std::wstring directory = Directory("batch", {Addin(L"A", L"A", true, false), Addin(L"S", L"NoInit", true, false)});
    ASSERT_EQ(manager.LoadAddins(WStringSet{directory}), Succeeded);
    ASSERT_EQ(Records(), (Lines{L"init:A"}));
    warnings.Clear();

    EXPECT_EQ(manager.LoadAddins(WStringSet{directory}), Succeeded);
    std::vector<Warning> seen = warnings.Manager();
    // This has to stop the test on a wrong count: the sort below steps two elements past the
    // beginning, which is valid only if they exist.
    ASSERT_EQ(seen.size(), 5u);
    // The directory order is the file system's: the two registration warnings come in any order.
    std::sort(seen.begin(), seen.begin() + 2, [](const Warning& a, const Warning& b) { return a.message < b.message; });
    // Reading the directory again reports both ids as duplicates. A is loaded and is not tried,
    // while S goes through its two tries and final report once more.
    EXPECT_EQ(seen, (std::vector<Warning>{{386, "zant::AddinManager::ReadAddins", L"Addin id重复：A"},
                                          {386, "zant::AddinManager::ReadAddins", L"Addin id重复：S"},
                                          {225, kLoad, kNoEntry},
                                          {225, kLoad, kNoEntry},
                                          {434, kBatch, ModulePath(L"NoInit") + L"插件加载失败！"}}));
    EXPECT_EQ(Records(), (Lines{L"init:A"})) << "A was loaded by the first batch";
}

TEST_F(BatchTest, CandidatesIncludeAddinsRegisteredBeforeTheBatch)
{
    Register({Addin(L"Early", L"A", true, false)});
    EXPECT_EQ(manager.LoadAddins(WStringSet{}), Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:A"}));
}

TEST_F(BatchTest, DirectoriesOfASetAreReadInAscendingOrder)
{
    // Both directories hold the id Dup. Directory a is read first, so its module A stays
    // registered, and the one from b is turned away with warning 386, although b is written and
    // listed first.
    const std::wstring second = Directory("b", {Addin(L"Dup", L"B", false, false)});
    const std::wstring first = Directory("a", {Addin(L"Dup", L"A", false, false)});

    EXPECT_EQ(manager.LoadAddins(WStringSet{second, first}), Succeeded);
    std::wstring path;
    ASSERT_TRUE(manager.GetAddinModulePath(L"Dup", path));
    EXPECT_EQ(path, ModulePath(L"A"));
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{386, "zant::AddinManager::ReadAddins", L"Addin id重复：Dup"}}));
}

// The batch's own directories stand in front of the search path only in the one-directory overload.
class BatchSearchPathTest : public BatchTest {
protected:
    // The host's search path is saved in the initializer list, before the body overwrites it;
    // `previous` has its value by then, since members are initialized before the body runs.
    BatchSearchPathTest() : m_original(os::ReadEnvironmentVariable(PathVariable()))
    {
        os::WriteEnvironmentVariable(PathVariable(), previous);
    }
    ~BatchSearchPathTest() override
    {
        os::WriteEnvironmentVariable(PathVariable(), m_original);
        std::error_code ignored;
        // Some tests never create this directory, which remove_all treats as nothing to remove.
        // The error code keeps a file system failure from throwing out of the destructor.
        std::filesystem::remove_all(Native(ExecutableDirectory() + relativeDirectory), ignored);
    }

    // What a single load puts in front of the search path, as the PathProbe module records it.
    // With the executable in /opt/app/ and ':' between entries this is
    // "/opt/app:/opt/app/Teigha:".
    std::wstring ProbedPath() const
    {
        std::wstring moduleDirectory = ExecutableDirectory();
        // ExecutableDirectory ends with a separator, which the first entry must not have.
        moduleDirectory.pop_back();
        return moduleDirectory + PathListSeparator() + ExecutableDirectory() + L"Teigha" + PathListSeparator();
    }

    const std::wstring previous = L"previous";
    // Unique per process: each test case runs in a process of its own.
    const std::wstring relativeDirectory = L"zant-batch-" + std::to_wstring(std::hash<std::wstring>{}(tree.Path()));

private:
    std::wstring m_original;
};

TEST_F(BatchSearchPathTest, OneDirectoryIsReadBesideTheExecutableWithTranslatorAndTeighaInFront)
{
    // The directory is passed as a relative name, so a batch that resolved it against the working
    // directory would find no descriptor here and record nothing.
    TempTree elsewhere;
    std::filesystem::current_path(elsewhere.Root());  // the working directory plays no part
    const std::filesystem::path directory = Native(ExecutableDirectory() + relativeDirectory);
    std::filesystem::create_directories(directory);
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the batch reads it.
        std::ofstream(directory / "probe.addin") << Addin(L"PathProbe", L"PathProbe", true, false).ToXml();
    }

    EXPECT_EQ(manager.LoadAddins(relativeDirectory), Succeeded);
    const std::wstring batchDirectories = ExecutableDirectory() + L"FormatTranslator" + PathListSeparator() +
                                          ExecutableDirectory() + L"Teigha" + PathListSeparator();
    // Three layers, front to back: the load's own entries, the batch's, then the host's. Teigha
    // therefore appears twice. Afterwards both added layers must be gone and `previous` alone
    // remain.
    EXPECT_EQ(Records(), (Lines{L"init:PathProbe", L"path " + ProbedPath() + batchDirectories + previous + L":PathProbe"}));
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previous);
    EXPECT_TRUE(warnings.All().empty());
}

// Without a search path the batch's directories and each load's stand alone, with no empty
// element after them, and the host is left without one, as it started.
TEST_F(BatchSearchPathTest, OneDirectoryOverAnUnsetSearchPathLeavesItUnset)
{
    const std::filesystem::path directory = Native(ExecutableDirectory() + relativeDirectory);
    std::filesystem::create_directories(directory);
    {
        std::ofstream(directory / "probe.addin") << Addin(L"PathProbe", L"PathProbe", true, false).ToXml();
    }
    // The fixture's constructor has set the variable to `previous`, so it must be removed here to
    // get the unset case.
    ASSERT_TRUE(RemoveEnvironmentVariable(PathVariable()));

    EXPECT_EQ(manager.LoadAddins(relativeDirectory), Succeeded);
    // No separator after Teigha, unlike the test above: with nothing behind it, a trailing one
    // would add an empty element to the path.
    const std::wstring batchDirectories =
        ExecutableDirectory() + L"FormatTranslator" + PathListSeparator() + ExecutableDirectory() + L"Teigha";
    EXPECT_EQ(Records(), (Lines{L"init:PathProbe", L"path " + ProbedPath() + batchDirectories + L":PathProbe"}));
    EXPECT_EQ(EnvironmentVariableSpelling(PathVariable()), L"") << "still not set";
    EXPECT_TRUE(warnings.All().empty());
}

TEST_F(BatchSearchPathTest, SetOfDirectoriesAddsNothingOfItsOwn)
{
    const std::wstring directory = Directory("batch", {Addin(L"PathProbe", L"PathProbe", true, false)});
    EXPECT_EQ(manager.LoadAddins(WStringSet{directory}), Succeeded);
    // The load's own entries are still there; what is absent is the batch's layer,
    // FormatTranslator and the second Teigha.
    EXPECT_EQ(Records(), (Lines{L"init:PathProbe", L"path " + ProbedPath() + previous + L":PathProbe"}));
    EXPECT_EQ(os::ReadEnvironmentVariable(PathVariable()), previous);
}

TEST_F(BatchSearchPathTest, OneDirectoryOverloadWarnsWithItsOwnLines)
{
    const Descriptor gone = DeletedModule(L"Gone", false);
    Register({gone});
    DeleteModules();
    // An absolute path this time, unlike the tests above; the NoInit warnings below can appear
    // only if the overload read the descriptors in it.
    const std::wstring directory =
        Directory("batch", {Addin(L"I", L"NoInit", false, true), Addin(L"S", L"NoInit", true, false)});

    EXPECT_EQ(manager.LoadAddins(directory), Succeeded);
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{457, kBatch, *gone.relativePath + L"模块不存在"},
                                                        {225, kLoad, kNoEntry},
                                                        {475, kBatch, ModulePath(L"NoInit") + L"插件加载失败！"},
                                                        {225, kLoad, kNoEntry},
                                                        {225, kLoad, kNoEntry},
                                                        {488, kBatch, ModulePath(L"NoInit") + L"插件加载失败！"}}));
}

}  // namespace
}  // namespace zant::test
