// What a diagnostics observer hears, with real add-in modules: for each kind of failure the
// cause of the step's end with its records, each record attributed to the step it was made in and
// naming its add-in; refusals as records that never reach the debug message service; what a
// plain load observer does not hear; an observer that throws; a refused thread's warning.
#include "zant/test/LoadingFixture.h"

#include "zant/addin/AddinLoadObserver.h"
#include "zant/platform/FilePath.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

namespace zant::test {
namespace {

using Names = std::vector<std::string>;

constexpr const char kLoadAddin[] = "zant::AddinManager::LoadAddin";

// Every step the observer heard, by serial.
struct HeardStep {
    std::string kind;  // "load", "unload", "batch"
    std::wstring id;
    int attempt = 1;
    bool finished = false;
    AddinLoadOutcome outcome;  // load
    AddinUnloadStep unload;    // unload, as it ended
    AddinResult result = Succeeded;
    std::vector<AddinWarningRecord> batchRecords;
};

// Keeps everything it hears, and checks as it hears each record that it is attributed to the
// innermost step then open.
class DiagnosticsRecorder : public IAddinDiagnosticsObserver {
public:
    void OnBatchStarting(const AddinBatchInfo& batch) override
    {
        steps[batch.serial].kind = "batch";
        open.push_back(batch.serial);
    }
    void OnBatchFinished(const AddinBatchInfo& batch, std::chrono::nanoseconds) override
    {
        steps[batch.serial].finished = true;
        steps[batch.serial].batchRecords = batch.records;
        Close(batch.serial);
    }
    void OnLoadStarting(const AddinLoadStep& step) override
    {
        HeardStep& heard = steps[step.serial];
        heard.kind = "load";
        heard.id = step.id;
        heard.attempt = step.attempt;
        open.push_back(step.serial);
    }
    void OnLoadFinished(const AddinLoadStep& step, const AddinLoadOutcome& outcome) override
    {
        steps[step.serial].finished = true;
        steps[step.serial].outcome = outcome;
        steps[step.serial].result = outcome.result;
        Close(step.serial);
    }
    void OnUnloadStarting(const AddinUnloadStep& step) override
    {
        HeardStep& heard = steps[step.serial];
        heard.kind = "unload";
        heard.id = step.id;
        EXPECT_EQ(step.cause, AddinUnloadCause::None) << "a step's cause comes at its end";
        EXPECT_TRUE(step.records.empty());
        open.push_back(step.serial);
    }
    void OnUnloadFinished(const AddinUnloadStep& step, AddinResult result, std::chrono::nanoseconds) override
    {
        steps[step.serial].finished = true;
        steps[step.serial].unload = step;
        steps[step.serial].result = result;
        Close(step.serial);
    }
    void OnWarning(const AddinWarningRecord& record) override
    {
        records.push_back(record);
        if (record.scope == AddinRecordScope::Load || record.scope == AddinRecordScope::Unload ||
            record.scope == AddinRecordScope::Batch) {
            EXPECT_FALSE(open.empty()) << record.name;
            if (!open.empty()) {
                EXPECT_EQ(record.step, open.back()) << record.name << ": not the innermost step open";
            }
        }
    }
    void OnDescriptorRead(const AddinDescriptorOutcome& outcome) override { descriptors.push_back(outcome); }

    /// The finished load steps of `id`, in the order they started.
    std::vector<const HeardStep*> LoadsOf(const std::wstring& id) const
    {
        std::vector<const HeardStep*> found;
        for (const auto& [serial, step] : steps) {
            if (step.kind == "load" && step.id == id && step.finished) {
                found.push_back(&step);
            }
        }
        return found;
    }
    const HeardStep* UnloadOf(const std::wstring& id) const
    {
        for (const auto& [serial, step] : steps) {
            if (step.kind == "unload" && step.id == id) {
                return &step;
            }
        }
        return nullptr;
    }

    std::map<unsigned long long, HeardStep> steps;
    std::vector<unsigned long long> open;
    std::vector<AddinWarningRecord> records;
    std::vector<AddinDescriptorOutcome> descriptors;

private:
    void Close(unsigned long long serial)
    {
        ASSERT_FALSE(open.empty());
        EXPECT_EQ(open.back(), serial) << "steps end in the reverse order of their start";
        open.pop_back();
    }
};

Names NamesOf(const std::vector<AddinWarningRecord>& records)
{
    Names names;
    for (const AddinWarningRecord& record : records) {
        names.push_back(record.name);
    }
    return names;
}

class DiagnosticsTest : public LoadingTest {
protected:
    DiagnosticsTest() { AddinManager::SetLoadObserver(&observer); }
    ~DiagnosticsTest() override { AddinManager::SetLoadObserver(nullptr); }

    // The bytes of a built test add-in module.
    static std::string ModuleBytes(const std::wstring& name)
    {
        std::ifstream in(Native(ModulePath(name)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    DiagnosticsRecorder observer;
};

// One failure a host shows: how it is set up and what the failing add-in's steps end with.
struct FailureCase {
    const char* name;
    std::vector<Descriptor> (*descriptors)(TempTree& tree);
    bool batch;             // LoadAddins of the set (else LoadAddin of `addin`, or of the add-in depending on it)
    const wchar_t* addin;   // the add-in whose steps are checked
    AddinResult result;     // of its last step
    AddinLoadCause cause;
    const wchar_t* dependency;  // for the dependency kinds
    Names records;          // the records of its last step, by name
    bool posixOnly;
};

std::vector<Descriptor> Plain(const std::vector<Descriptor>& descriptors)
{
    return descriptors;
}

const FailureCase kFailures[] = {
    {"ModuleMissing", [](TempTree& tree) {
         Descriptor gone = AddinDescriptor(L"Gone", L"A");
         gone.relativePath = tree.CopyModule(L"A", "modules/Gone.module");
         return Plain({gone});
     }, false, L"Gone", NotFound, AddinLoadCause::ModuleMissing, L"", {"LoadModuleMissing"}, false},
    {"ModuleCutShort", [](TempTree& tree) {
         Descriptor cut = AddinDescriptor(L"Cut", L"A");
         std::ifstream in(Native(ModulePath(L"A")), std::ios::binary);
         const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         cut.relativePath = tree.WriteBytes("modules/Cut.module", whole.substr(0, 4096));  // inside its load segments
         return Plain({cut});
     }, false, L"Cut", Failed, AddinLoadCause::ModuleCutShort, L"", {"ModuleLoadFailed"}, true},
    {"ModuleRefused", [](TempTree&) { return Plain({AddinDescriptor(L"MissingLibrary", L"MissingLibrary")}); },
     false, L"MissingLibrary", Failed, AddinLoadCause::ModuleRefused, L"", {"ModuleLoadFailed"}, false},
    {"UndefinedSymbol", [](TempTree&) { return Plain({AddinDescriptor(L"Unresolved", L"Unresolved")}); },
     false, L"Unresolved", Failed, AddinLoadCause::ModuleRefused, L"", {"ModuleLoadFailed"}, true},
    {"InitializeMissing", [](TempTree&) { return Plain({AddinDescriptor(L"NoInit", L"NoInit")}); },
     false, L"NoInit", Failed, AddinLoadCause::InitializeMissing, L"", {"InitializeEntryMissing"}, false},
    {"InitializeThrewTwice", [](TempTree&) { return Plain({AddinDescriptor(L"ThrowOtherInit", L"ThrowOtherInit", true)}); },
     true, L"ThrowOtherInit", Failed, AddinLoadCause::InitializeThrew, L"", {"InitializeEntryThrew"}, false},
    {"DependencyFailed", [](TempTree&) {
         return Plain({AddinDescriptor(L"ThrowOtherInit", L"ThrowOtherInit"),
                       AddinDescriptor(L"Sketch", L"A", true, false, {L"ThrowOtherInit"})});
     }, true, L"Sketch", Succeeded, AddinLoadCause::DependencyFailed, L"ThrowOtherInit", {}, false},
    {"DependencyMissing", [](TempTree&) { return Plain({AddinDescriptor(L"Lonely", L"A", false, false, {L"Nowhere"})}); },
     false, L"Lonely", Succeeded, AddinLoadCause::DependencyMissing, L"Nowhere", {"DependencyMissing"}, false},
    // Loading A, B's walk meets A under resolution: the cycle is B's.
    {"Cycle", [](TempTree&) {
         return Plain({AddinDescriptor(L"A", L"A", false, false, {L"B"}), AddinDescriptor(L"B", L"B", false, false, {L"A"})});
     }, false, L"B", Succeeded, AddinLoadCause::DependencyCycle, L"A", {"DependencyCycle"}, false},
    {"Disabled", [](TempTree&) { return Plain({AddinDescriptor(L"C", L"C", true)}); },
     true, L"C", NotLoaded, AddinLoadCause::Disabled, L"", {"BatchDisabled"}, false},
    {"AlreadyLoading", [](TempTree&) { return Plain({AddinDescriptor(L"ReenterLoad", L"ReenterLoad")}); },
     false, L"ReenterLoad", Failed, AddinLoadCause::AlreadyLoading, L"", {"LoadUnderWay"}, false},
};

void PrintTo(const FailureCase& failure, std::ostream* out)
{
    *out << failure.name;
}

class LoadFailureTest : public DiagnosticsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoadFailureTest, StepEndsWithItsCauseAndTheRecordsMadeInIt)
{
    const FailureCase& failure = GetParam();
    if (failure.posixOnly && PathVariable() == L"Path") {
        GTEST_SKIP() << "a DLL cannot leave a symbol undefined, and the system's loader refuses a file cut short itself";
    }
    const std::wstring directory = Register(failure.descriptors(tree));
    if (failure.cause == AddinLoadCause::ModuleMissing) {
        std::wstring module;
        ASSERT_TRUE(manager.GetAddinModulePath(failure.addin, module));
            std::filesystem::remove(Native(module));  // gone after its descriptor was read
    }
    if (failure.cause == AddinLoadCause::Disabled) {
        AddinManager::SetDisabledAddins({failure.addin});
    }
    warnings.Clear();
    observer.records.clear();
    if (failure.batch) {
        manager.LoadAddins(WStringSet{directory});
    } else {
        manager.LoadAddin(failure.cause == AddinLoadCause::DependencyCycle ? failure.dependency : failure.addin);
    }
    AddinManager::SetDisabledAddins({});

    std::vector<const HeardStep*> steps = observer.LoadsOf(failure.addin);
    ASSERT_FALSE(steps.empty());
    // A start-up add-in that fails is tried twice: each attempt is its own step with its own
    // records. The add-in asked for from its own InitializeAddin: the step nested in its load.
    EXPECT_EQ(steps.size(), failure.cause == AddinLoadCause::InitializeThrew || failure.cause == AddinLoadCause::AlreadyLoading
                                ? 2u
                                : 1u);
    if (failure.cause == AddinLoadCause::AlreadyLoading) {
        EXPECT_EQ(steps.front()->outcome.cause, AddinLoadCause::None) << "the outer load went on";
        EXPECT_TRUE(steps.front()->outcome.records.empty());
        steps.erase(steps.begin());
    }
    for (const HeardStep* step : steps) {
        SCOPED_TRACE("attempt " + std::to_string(step->attempt));
        EXPECT_EQ(step->result, failure.result);
        EXPECT_EQ(step->outcome.cause, failure.cause);
        EXPECT_EQ(step->outcome.dependency, failure.dependency);
        EXPECT_EQ(NamesOf(step->outcome.records), failure.records);
        for (const AddinWarningRecord& record : step->outcome.records) {
            EXPECT_TRUE(record.hasAddin) << record.name;
            EXPECT_EQ(record.addinId, failure.addin) << record.name;
            EXPECT_EQ(record.scope, AddinRecordScope::Load);
            EXPECT_GT(std::string(record.explanation).size(), 20u);
        }
    }
    const AddinLoadOutcome& last = steps.back()->outcome;
    switch (failure.cause) {
    case AddinLoadCause::ModuleMissing: {
        std::wstring module;
        manager.GetAddinModulePath(failure.addin, module);
        EXPECT_EQ(last.detail, module);
        break;
    }
    case AddinLoadCause::ModuleCutShort:
    case AddinLoadCause::ModuleRefused: {
        // The system loader's own text, as the platform's warning gives it.
        ASSERT_FALSE(warnings.All().empty());
        const DebugWarning& loader = warnings.All().front();
        EXPECT_EQ(loader.file, "FileSystem");
        std::wstring module;
        manager.GetAddinModulePath(failure.addin, module);
        EXPECT_EQ(loader.message, L"cannot load module " + module + L": " + last.detail);
        EXPECT_FALSE(last.detail.empty());
        if (std::string(failure.name) == "UndefinedSymbol") {
            EXPECT_NE(last.detail.find(L"undefined symbol"), std::wstring::npos) << StringUtil::ToString(last.detail);
        }
        break;
    }
    case AddinLoadCause::InitializeThrew: EXPECT_EQ(last.detail, L"非std::exception类型的异常"); break;
    default: EXPECT_EQ(last.detail, L""); break;
    }
    if (failure.cause == AddinLoadCause::InitializeThrew) {
        // The batch's own warning after both attempts belongs to the batch, about the add-in.
        const HeardStep* batch = nullptr;
        for (const auto& [serial, step] : observer.steps) {
            batch = step.kind == "batch" ? &step : batch;
        }
        ASSERT_NE(batch, nullptr);
        ASSERT_EQ(NamesOf(batch->batchRecords), (Names{"SetStartUpFailed"}));
        EXPECT_EQ(batch->batchRecords[0].scope, AddinRecordScope::Batch);
        EXPECT_EQ(batch->batchRecords[0].addinId, failure.addin);
    }
    if (failure.cause == AddinLoadCause::DependencyFailed) {
        const std::vector<const HeardStep*> dependency = observer.LoadsOf(failure.dependency);
        ASSERT_EQ(dependency.size(), 1u);
        EXPECT_EQ(dependency[0]->outcome.cause, AddinLoadCause::InitializeThrew) << "the dependency's step says why";
    }
    if (failure.cause == AddinLoadCause::AlreadyLoading) {
        EXPECT_TRUE(manager.IsAddinLoaded(failure.addin)) << "the outer load, whose InitializeAddin asked, went on";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoadFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& each) { return std::string(each.param.name); });

// Every warning the debug message service gets comes as a record first, with the same line,
// function and text, in the same order.
TEST_F(DiagnosticsTest, EveryWarningComesAsARecordWithTheTextTheServiceGets)
{
    const std::wstring directory = Register({AddinDescriptor(L"NoInit", L"NoInit", true),
                                             AddinDescriptor(L"ThrowOtherInit", L"ThrowOtherInit", false, true),
                                             AddinDescriptor(L"Lonely", L"A", true, false, {L"Nowhere"})});
    tree.WriteBytes("set0/Broken.addin", "<Addin><Id>");
    warnings.Clear();
    observer.records.clear();
    manager.LoadAddins(WStringSet{directory, tree.Path("nowhere")});
    const std::vector<Warning> service = warnings.Manager();
    ASSERT_EQ(observer.records.size(), service.size());
    for (std::size_t i = 0; i < service.size(); ++i) {
        const AddinWarningRecord& record = observer.records[i];
        EXPECT_EQ(record.kind, AddinNoticeKind::Warning);
        EXPECT_EQ((Warning{record.line, record.function, record.message}), service[i]);
        const AddinWarningInfo* row = FindAddinWarning(record.line, record.function.c_str());
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(record.name, row->name);
        EXPECT_STREQ(record.explanation, row->explanation);
        EXPECT_EQ(record.slots.size(), GetAddinWarningSlots(*row).size());
    }
}

// Discovery tells each descriptor it read: registered, a duplicate with the descriptor that won,
// unreadable with the parser's reason and position, the wrong number of Addin elements, a module
// missing with both paths tried; each with its records, and the records of a directory that is
// not there attributed to discovery without a descriptor.
TEST_F(DiagnosticsTest, DiscoveryTellsEachDescriptorAndWhatBecameOfIt)
{
    tree.WriteDescriptor("one/Kept.addin", AddinDescriptor(L"Kept", L"A"));
    tree.WriteDescriptor("two/Again.addin", AddinDescriptor(L"Kept", L"B"));
    tree.WriteBytes("two/Broken.addin", "<Addin>\n  <Id>X</Ix>\n</Addin>");
    tree.WriteBytes("two/Twice.addin", "<Addin/><Addin/>");
    Descriptor lost = AddinDescriptor(L"Lost", L"A");
    lost.relativePath = L"nowhere/Lost.module";
    tree.WriteDescriptor("two/Lost.addin", lost);
    const std::wstring one = tree.Path("one");
    const std::wstring two = tree.Path("two");
    manager.ReadAddins(one);
    manager.ReadAddins(two);
    manager.ReadAddins(tree.Path("absent"));

    std::map<std::wstring, AddinDescriptorOutcome> heard;
    for (const AddinDescriptorOutcome& outcome : observer.descriptors) {
        heard[outcome.path] = outcome;
    }
    ASSERT_EQ(heard.size(), 5u);
    const AddinDescriptorOutcome& kept = heard[tree.Path("one/Kept.addin")];
    EXPECT_EQ(kept.status, AddinDescriptorStatus::Registered);
    EXPECT_EQ(kept.id, L"Kept");
    EXPECT_EQ(kept.name, L"Kept name");
    EXPECT_EQ(kept.directory, one);
    EXPECT_TRUE(kept.records.empty());

    const AddinDescriptorOutcome& again = heard[tree.Path("two/Again.addin")];
    EXPECT_EQ(again.status, AddinDescriptorStatus::DuplicateId);
    EXPECT_EQ(again.id, L"Kept");
    EXPECT_EQ(again.winner, tree.Path("one/Kept.addin"));
    EXPECT_EQ(NamesOf(again.records), (Names{"DuplicateId"}));
    EXPECT_EQ(again.records[0].addinId, L"Kept");
    EXPECT_EQ(again.records[0].descriptor, tree.Path("two/Again.addin"));
    EXPECT_EQ(again.records[0].directory, two);

    const AddinDescriptorOutcome& broken = heard[tree.Path("two/Broken.addin")];
    EXPECT_EQ(broken.status, AddinDescriptorStatus::Unreadable);
    EXPECT_EQ(broken.reason, "Start-end tags mismatch");
    EXPECT_EQ(broken.line, 2);
    EXPECT_EQ(broken.column, 10);  // the end tag's name
    EXPECT_EQ(NamesOf(broken.records), (Names{"DescriptorUnreadable"}));

    const AddinDescriptorOutcome& twice = heard[tree.Path("two/Twice.addin")];
    EXPECT_EQ(twice.status, AddinDescriptorStatus::NotOneAddin);
    EXPECT_EQ(twice.reason, "the descriptor has 2 top-level <Addin> elements; it must have exactly one");
    EXPECT_EQ(NamesOf(twice.records), (Names{"NotOneAddinElement", "DescriptorUnreadable"}));

    const AddinDescriptorOutcome& missing = heard[tree.Path("two/Lost.addin")];
    EXPECT_EQ(missing.status, AddinDescriptorStatus::ModuleMissing);
    EXPECT_EQ(missing.id, L"Lost");
    ASSERT_EQ(missing.modulePaths.size(), 2u);
    EXPECT_EQ(missing.modulePaths[0], FilePath::GetAbsolutePath(L"nowhere/Lost.module", ExecutableDirectory()));
    EXPECT_EQ(missing.modulePaths[1], FilePath::GetAbsolutePath(L"nowhere/Lost.module", two));
    EXPECT_EQ(NamesOf(missing.records), (Names{"DescriptorModuleMissing", "DescriptorUnreadable"}));
    for (const AddinWarningRecord& record : missing.records) {
        EXPECT_EQ(record.addinId, L"Lost") << record.name << ": about the add-in installed but broken";
    }

    const AddinWarningRecord& absent = observer.records.back();
    EXPECT_STREQ(absent.name, "DirectoryMissing");
    EXPECT_EQ(absent.scope, AddinRecordScope::Discovery);
    EXPECT_EQ(absent.directory, tree.Path("absent"));
    EXPECT_EQ(absent.descriptor, L"");
    EXPECT_EQ(absent.step, 0u) << "discovery outside every step";
}

// An unload step ends with its cause and records; a refusal comes as a record of its own kind
// with the text `reason` got, and never reaches the debug message service.
TEST_F(DiagnosticsTest, UnloadStepsEndWithTheirCauseAndRefusalsComeAsRecords)
{
    Register({AddinDescriptor(L"I", L"A", false, true), AddinDescriptor(L"NoUninit", L"NoUninit"),
              AddinDescriptor(L"ThrowUninit", L"ThrowUninit"), AddinDescriptor(L"ThrowOtherUninit", L"ThrowOtherUninit")});
    for (const wchar_t* id : {L"I", L"NoUninit", L"ThrowUninit", L"ThrowOtherUninit"}) {
        ASSERT_EQ(manager.LoadAddin(id), Succeeded);
    }
    warnings.Clear();
    observer.records.clear();

    std::wstring reason;
    EXPECT_EQ(manager.UnLoadAddin(L"I", &reason), Refused);
    EXPECT_EQ(manager.UnLoadAddin(L"NoUninit", nullptr), Failed);
    EXPECT_EQ(manager.UnLoadAddin(L"ThrowUninit", nullptr), Failed);
    const struct {
        const wchar_t* id;
        AddinUnloadCause cause;
        Names records;
        const wchar_t* detail;
    } expected[] = {
        {L"I", AddinUnloadCause::Refused, {"UnloadIntrinsic"}, L""},
        {L"NoUninit", AddinUnloadCause::EntryMissing, {"UnloadEntryMissing"}, L""},
        {L"ThrowUninit", AddinUnloadCause::EntryThrew, {"UnloadEntryThrew"}, L"UnInitializeAddin of ThrowUninit"},
    };
    for (const auto& each : expected) {
        SCOPED_TRACE(StringUtil::ToString(each.id));
        const HeardStep* step = observer.UnloadOf(each.id);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->unload.cause, each.cause);
        EXPECT_EQ(step->unload.detail, each.detail);
        EXPECT_EQ(NamesOf(step->unload.records), each.records);
        for (const AddinWarningRecord& record : step->unload.records) {
            EXPECT_EQ(record.addinId, each.id);
            EXPECT_EQ(record.scope, AddinRecordScope::Unload);
        }
    }
    const AddinWarningRecord& refusal = observer.UnloadOf(L"I")->unload.records.front();
    EXPECT_EQ(refusal.kind, AddinNoticeKind::Refusal);
    EXPECT_EQ(refusal.line, 0);
    EXPECT_EQ(refusal.message, reason);
    EXPECT_EQ(refusal.message, L"内建插件I不能卸载。");
    EXPECT_EQ(warnings.Manager().size(), 2u) << "the refusal reached the debug message service";

    // UninitializeAddins: what an entry threw belongs to its step; the intrinsic add-in is passed
    // over by rule, without a refusal record.
    observer.records.clear();
    manager.UninitializeAddins();
    const HeardStep* walk = nullptr;
    for (const auto& [serial, step] : observer.steps) {
        walk = step.kind == "unload" && step.id == L"ThrowOtherUninit" ? &step : walk;
    }
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->unload.kind, AddinUnloadKind::Uninitialize);
    EXPECT_EQ(walk->unload.cause, AddinUnloadCause::EntryThrew);
    EXPECT_EQ(NamesOf(walk->unload.records), (Names{"UninitializeEntryThrew"}));
    for (const AddinWarningRecord& record : observer.records) {
        EXPECT_NE(record.kind, AddinNoticeKind::Refusal) << record.name;
    }

    // Asked outside every step, a refusal is a record of no scope.
    observer.records.clear();
    EXPECT_FALSE(manager.CanBeUnLoad(L"Unregistered", nullptr));
    ASSERT_EQ(NamesOf(observer.records), (Names{"UnloadNotRegistered"}));
    EXPECT_EQ(observer.records[0].scope, AddinRecordScope::None);
    EXPECT_EQ(observer.records[0].step, 0u);
    EXPECT_EQ(observer.records[0].message, L"没找到插件Unregistered");
}

// Attached as a plain load observer, a diagnostics observer hears only the load observer's
// calls: no record, and outcomes without a cause.
TEST_F(DiagnosticsTest, AttachedAsAPlainLoadObserverItHearsNoRecordAndNoCause)
{
    Register({AddinDescriptor(L"NoInit", L"NoInit")});
    AddinManager::SetLoadObserver(static_cast<IAddinLoadObserver*>(&observer));
    EXPECT_EQ(manager.LoadAddin(L"NoInit"), Failed);
    const std::vector<const HeardStep*> steps = observer.LoadsOf(L"NoInit");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]->outcome.cause, AddinLoadCause::None);
    EXPECT_TRUE(steps[0]->outcome.records.empty());
    EXPECT_TRUE(observer.records.empty());
    EXPECT_EQ(steps[0]->outcome.result, Failed);
    EXPECT_EQ(warnings.Manager().size(), 1u);
}

// An observer whose OnWarning throws hears of it through the warning of the scope it was called
// in, whose record is kept with the step but not handed to it again.
class ThrowingDiagnostics : public DiagnosticsRecorder {
public:
    void OnWarning(const AddinWarningRecord& record) override
    {
        DiagnosticsRecorder::OnWarning(record);
        throw std::runtime_error("observer");
    }
};

TEST_F(DiagnosticsTest, AnObserverThatThrowsFromOnWarningIsWarnedAboutOnce)
{
    ThrowingDiagnostics throwing;
    AddinManager::SetLoadObserver(&throwing);
    Register({AddinDescriptor(L"NoInit", L"NoInit")});
    warnings.Clear();
    EXPECT_EQ(manager.LoadAddin(L"NoInit"), Failed);
    manager.ReadAddins(tree.Path("absent"));
    EXPECT_FALSE(manager.CanBeUnLoad(L"Unregistered", nullptr));
    AddinManager::SetLoadObserver(&observer);

    const std::vector<Warning> expected = {
        {225, kLoadAddin, L"获取函数InitializeAddin地址失败"},
        {705, kLoadAddin, L"加载观察者OnWarning抛出异常"},
        {366, "zant::AddinManager::ReadAddins", tree.Path("absent") + L"不存在"},
        {761, "zant::AddinManager::ReadAddins", L"加载观察者OnWarning抛出异常"},
        {763, "zant::AddinManager::CanBeUnLoad", L"加载观察者OnWarning抛出异常"},
    };
    EXPECT_EQ(warnings.Manager(), expected);
    EXPECT_EQ(NamesOf(throwing.records), (Names{"InitializeEntryMissing", "DirectoryMissing", "UnloadNotRegistered"}));
    const std::vector<const HeardStep*> steps = throwing.LoadsOf(L"NoInit");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(NamesOf(steps[0]->outcome.records), (Names{"InitializeEntryMissing", "LoadObserverThrew"}));
}

// A call refused because another thread is inside the manager is warned about on the refused
// thread: the observer, which only the manager's thread may call, does not hear it.
TEST_F(DiagnosticsTest, ARefusedThreadsWarningReachesOnlyTheService)
{
    class Refusing : public DiagnosticsRecorder {
    public:
        void OnLoadStarting(const AddinLoadStep& step) override
        {
            DiagnosticsRecorder::OnLoadStarting(step);
            std::thread([] { IAddinManager::Get()->IsAddinLoaded(L"A"); }).join();
        }
    } refusing;
    Register({AddinDescriptor(L"A", L"A")});
    AddinManager::SetLoadObserver(&refusing);
    warnings.Clear();
    EXPECT_EQ(manager.LoadAddin(L"A"), Succeeded);
    AddinManager::SetLoadObserver(&observer);
    ASSERT_EQ(warnings.Manager().size(), 1u);
    EXPECT_EQ(warnings.Manager()[0].line, 105);
    EXPECT_TRUE(refusing.records.empty());
}

}  // namespace
}  // namespace zant::test
