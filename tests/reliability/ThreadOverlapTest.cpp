// Calls of the manager from two threads: a call made while another thread is inside the manager is
// refused (one warning naming both operations, nothing touched, its refusal result); calls one
// after the other from different threads, and nested calls on the thread already inside, are not.
#include "zant/test/LoadingFixture.h"

#include "zant/addin/internal/MakeAddinInfo.h"
#include "zant/test/CallbackHandler.h"
#include "zant/test/Gate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace zant::test {
namespace {

using Lines = std::vector<std::wstring>;

constexpr char kInside[] = "zant::AddinManager::LoadAddin";  // what the thread held inside is doing

std::wstring Overlap(const std::string& inside, const std::string& entered)
{
    return L"另一线程正在执行" + StringUtil::ToWString(inside) + L"时调用了" + StringUtil::ToWString(entered);
}

// A thread held inside LoadAddin("A") for the life of the object (in an AddinLoaded handler),
// then let go and joined.
class HeldInside {
public:
    explicit HeldInside(AddinManager& manager)
        : m_manager(manager), m_holder([this](IAddinEventArgs& args) {
              if (*any_cast<std::wstring>(&args.GetData()) == L"A") {
                  m_gate.Arrive();
              }
          })
    {
        m_manager.GetAddinEvent()->AddHandler(&m_holder);
        m_thread = std::thread([this] { Record(L"load " + std::to_wstring(m_manager.LoadAddin(L"A"))); });
        m_inside = m_gate.WaitUntilInside();
    }
    ~HeldInside() { Release(); }
    bool Inside() const { return m_inside; }
    IAddinEventHandler* Holder() { return &m_holder; }
    void Release()
    {
        if (m_thread.joinable()) {
            m_gate.Release();
            m_thread.join();
        }
    }

private:
    AddinManager& m_manager;
    Gate m_gate;
    CallbackHandler m_holder;
    std::thread m_thread;
    bool m_inside = false;
};

// Does nothing; attached, so that a refused GetLoadObserver differs from the answer.
class QuietObserver : public IAddinLoadObserver {};

using ThreadOverlapTest = LoadingTest;

// Every call that reads or changes the manager's state, made while another thread is inside
// LoadAddin: refused with one warning from the function entered, its refusal result, its
// outputs untouched; afterwards every setting and table is as it was and no add-in code of the
// refused calls ran.
TEST_F(ThreadOverlapTest, CallFromAnotherThreadWhileOneIsInsideIsRefusedAndChangesNothing)
{
    const std::wstring directory = Register({AddinDescriptor(L"A", L"A", true), AddinDescriptor(L"B", L"B"),
                                             AddinDescriptor(L"C", L"C"), AddinDescriptor(L"D", L"D", false, true)});
    tree.WriteDescriptor("later/F.addin", AddinDescriptor(L"F", L"F"));
    ASSERT_EQ(manager.LoadAddin(L"C"), Succeeded);
    manager.SetAddinConfigDirectory(L"set");
    manager.AddExternalAddinConfigDirectories({L"ext"});
    AddinManager::SetDisabledAddins({L"off"});
    QuietObserver observer;
    AddinManager::SetLoadObserver(&observer);
    ASSERT_TRUE(AddinManager::EnableCrashGuard(tree.Path("journal")));
    ASSERT_TRUE(AddinManager::EnableDescriptorCache(tree.Path("cache")));
    const AddinInfo b = *manager.FindAddin(L"B");
    detail::DescriptorRecord record;
    record.id = L"E";
    record.company = L"Zant";
    record.name = L"E";
    record.modulePath = ModulePath(L"E");
    const AddinInfo e = detail::MakeAddinInfo(std::move(record));
    const std::wstring path = CurrentSearchPath();
    ClearRecords();

    HeldInside inside(manager);
    ASSERT_TRUE(inside.Inside());
    IAddinManager& api = manager;
    const AddinManager& constManager = manager;
    struct Case {
        const char* function;
        std::function<void()> call;  // checks the result and the outputs itself
    };
    const Case cases[] = {
        {"zant::AddinManager::LoadAddin", [&] { EXPECT_EQ(api.LoadAddin(L"B"), Refused); }},
        {"zant::AddinManager::UninitializeAddins", [&] { api.UninitializeAddins(); }},
        {"zant::AddinManager::UnLoadAddin",
         [&] {
             std::wstring reason = L"untouched";
             EXPECT_EQ(api.UnLoadAddin(L"C", &reason), Refused);
             EXPECT_EQ(reason, L"untouched");
         }},
        {"zant::AddinManager::GetAllAddinIds", [&] { EXPECT_TRUE(api.GetAllAddinIds().empty()); }},
        {"zant::AddinManager::GetAddinName",
         [&] {
             std::wstring name = L"untouched";
             EXPECT_FALSE(api.GetAddinName(L"A", name));
             EXPECT_EQ(name, L"untouched");
         }},
        {"zant::AddinManager::GetAddinCompany",
         [&] {
             std::wstring company = L"untouched";
             EXPECT_FALSE(api.GetAddinCompany(L"A", company));
             EXPECT_EQ(company, L"untouched");
         }},
        {"zant::AddinManager::IsLoadAtStartUpAddin", [&] { EXPECT_FALSE(api.IsLoadAtStartUpAddin(L"A")); }},
        {"zant::AddinManager::IsAddinLoaded", [&] { EXPECT_FALSE(api.IsAddinLoaded(L"C")); }},
        {"zant::AddinManager::IsIntrinsicAddin", [&] { EXPECT_FALSE(api.IsIntrinsicAddin(L"D")); }},
        {"zant::AddinManager::IsAddinInitialized", [&] { EXPECT_FALSE(api.IsAddinInitialized(L"C")); }},
        {"zant::AddinManager::GetAddinConfigDirectory",
         [&] { EXPECT_EQ(api.GetAddinConfigDirectory(), L"plugin_config"); }},
        {"zant::AddinManager::SetAddinConfigDirectory", [&] { EXPECT_TRUE(api.SetAddinConfigDirectory(L"x")); }},
        {"zant::AddinManager::LoadAddins", [&] { EXPECT_EQ(api.LoadAddins(WStringSet{directory}), Refused); }},
        {"zant::AddinManager::LoadAddins", [&] { EXPECT_EQ(api.LoadAddins(directory), Refused); }},
        {"zant::AddinManager::GetExternalAddinConfigDirectories",
         [&] { EXPECT_TRUE(api.GetExternalAddinConfigDirectories().empty()); }},
        {"zant::AddinManager::AddExternalAddinConfigDirectories",
         [&] { EXPECT_TRUE(api.AddExternalAddinConfigDirectories({L"y"})); }},
        {"zant::AddinManager::GetAddinModulePath",
         [&] {
             std::wstring modulePath = L"untouched";
             EXPECT_FALSE(api.GetAddinModulePath(L"A", modulePath));
             EXPECT_EQ(modulePath, L"untouched");
         }},
        {"zant::AddinManager::GetAddinRelativeModulePath",
         [&] {
             std::wstring modulePath = L"untouched";
             EXPECT_FALSE(api.GetAddinRelativeModulePath(L"A", modulePath));
             EXPECT_EQ(modulePath, L"untouched");
         }},
        {"zant::AddinManager::RegisterAddin",
         [&] {
             std::wstring message = L"untouched";
             EXPECT_FALSE(manager.RegisterAddin(e, message));
             EXPECT_EQ(message, L"untouched");
         }},
        {"zant::AddinManager::RegisterAddin",
         [&] {
             std::wstring message = L"untouched";
             AddinInfo taken = e;
             EXPECT_FALSE(manager.RegisterAddin(std::move(taken), message));
             EXPECT_EQ(message, L"untouched");
         }},
        {"zant::AddinManager::FindAddin", [&] { EXPECT_EQ(manager.FindAddin(L"A"), nullptr); }},
        {"zant::AddinManager::FindAddin", [&] { EXPECT_EQ(constManager.FindAddin(L"A"), nullptr); }},
        {"zant::AddinManager::ReadAddins", [&] { manager.ReadAddins(tree.Path("later")); }},
        {"zant::AddinManager::LoadAddin", [&] { EXPECT_EQ(manager.LoadAddin(b), Refused); }},
        {"zant::AddinManager::LoadAddinDependencies", [&] { EXPECT_EQ(manager.LoadAddinDependencies(b), Refused); }},
        {"zant::AddinManager::CanBeUnLoad",
         [&] {
             std::wstring reason = L"untouched";
             EXPECT_FALSE(manager.CanBeUnLoad(L"D", &reason));
             EXPECT_EQ(reason, L"untouched");
         }},
        {"zant::AddinManager::UninitializeAddinImp",
         [&] {
             WStringSet called;
             manager.UninitializeAddinImp(L"C", called);
             EXPECT_TRUE(called.empty());
         }},
        {"zant::AddinManager::SetLoadObserver", [&] { AddinManager::SetLoadObserver(nullptr); }},
        {"zant::AddinManager::GetLoadObserver", [&] { EXPECT_EQ(AddinManager::GetLoadObserver(), nullptr); }},
        {"zant::AddinManager::EnableCrashGuard",
         [&] {
             AddinGuardRecord lastRun{AddinGuardStep::LoadModule, L"untouched", L""};
             EXPECT_FALSE(AddinManager::EnableCrashGuard(tree.Path("other journal"), &lastRun));
             EXPECT_EQ(lastRun.id, L"untouched");
         }},
        {"zant::AddinManager::DisableCrashGuard", [&] { AddinManager::DisableCrashGuard(); }},
        {"zant::AddinManager::IsCrashGuardEnabled", [&] { EXPECT_FALSE(AddinManager::IsCrashGuardEnabled()); }},
        {"zant::AddinManager::SetDisabledAddins", [&] { AddinManager::SetDisabledAddins({L"A"}); }},
        {"zant::AddinManager::GetDisabledAddins", [&] { EXPECT_TRUE(AddinManager::GetDisabledAddins().empty()); }},
        {"zant::AddinManager::EnableDescriptorCache",
         [&] { EXPECT_FALSE(AddinManager::EnableDescriptorCache(tree.Path("other cache"))); }},
        {"zant::AddinManager::DisableDescriptorCache", [&] { AddinManager::DisableDescriptorCache(); }},
        {"zant::AddinManager::IsDescriptorCacheEnabled",
         [&] { EXPECT_FALSE(AddinManager::IsDescriptorCacheEnabled()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        warnings.Clear();
        c.call();
        EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{105, c.function, Overlap(kInside, c.function)}}));
    }
    inside.Release();
    warnings.Clear();

    // Only the held thread's own load happened.
    EXPECT_EQ(Records(), (Lines{L"init:A", L"load 0"}));
    EXPECT_EQ(manager.GetAllAddinIds(), (Lines{L"A", L"B", L"C", L"D"}));
    EXPECT_FALSE(manager.IsAddinLoaded(L"B"));
    EXPECT_TRUE(manager.IsAddinLoaded(L"C"));
    EXPECT_EQ(manager.GetAddinConfigDirectory(), L"set");
    EXPECT_EQ(manager.GetExternalAddinConfigDirectories(), (WStringSet{L"ext"}));
    EXPECT_EQ(AddinManager::GetDisabledAddins(), (WStringSet{L"off"}));
    EXPECT_EQ(AddinManager::GetLoadObserver(), &observer);
    EXPECT_TRUE(AddinManager::IsCrashGuardEnabled());
    EXPECT_TRUE(AddinManager::IsDescriptorCacheEnabled());
    EXPECT_FALSE(std::filesystem::exists(Native(tree.Path("other cache"))));
    EXPECT_TRUE(manager.GetAddinEvent()->RemoveHandler(inside.Holder()));
    EXPECT_EQ(CurrentSearchPath(), path);
    EXPECT_TRUE(warnings.All().empty());
    AddinManager::DisableCrashGuard();
    AddinManager::DisableDescriptorCache();
    AddinManager::SetLoadObserver(nullptr);
    AddinManager::SetDisabledAddins({});
}

// The refused call's own code never runs, however much it would have called the manager, and the
// calls a warning handler makes while the refusal is reported are refused without another
// warning: either way one overlapping call gives exactly one warning.
TEST_F(ThreadOverlapTest, OverlappingCallGivesOneWarningHoweverMuchItsCodeWouldCallTheManager)
{
    Register({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"Batcher", L"Batcher"), AddinDescriptor(L"B", L"B")});
    tree.WriteDescriptor("external/B.addin", AddinDescriptor(L"B", L"B", true));
    manager.AddExternalAddinConfigDirectories({tree.Path("external")});
    struct Case {
        const char* name;
        bool handlerCallsBack;  // the warning handler calls the manager while the warning is out
        std::function<void()> call;
    };
    const Case cases[] = {
        // Batcher's InitializeAddin would run LoadAddins, and that would load B.
        {"an add-in whose InitializeAddin calls the manager", false,
         [this] { EXPECT_EQ(manager.LoadAddin(L"Batcher"), Refused); }},
        {"a warning handler that calls the manager", true, [this] { EXPECT_TRUE(manager.GetAllAddinIds().empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AddinResult> nested;
        WarningCapture overlap([&](const DebugWarning&) {
            if (c.handlerCallsBack) {
                nested.push_back(manager.LoadAddin(L"B"));
                nested.push_back(manager.GetAllAddinIds().empty() ? Refused : Succeeded);
            }
        });
        ClearRecords();
        HeldInside inside(manager);
        ASSERT_TRUE(inside.Inside());
        c.call();
        inside.Release();
        manager.GetAddinEvent()->RemoveHandler(inside.Holder());

        const std::string function = c.handlerCallsBack ? "zant::AddinManager::GetAllAddinIds" : kInside;
        EXPECT_EQ(overlap.Manager(), (std::vector<Warning>{{105, function, Overlap(kInside, function)}}));
        EXPECT_EQ(nested, c.handlerCallsBack ? (std::vector<AddinResult>{Refused, Refused}) : std::vector<AddinResult>{});
        EXPECT_EQ(Records(), (Lines{L"init:A", L"load 0"}));
        EXPECT_FALSE(manager.IsAddinLoaded(L"Batcher"));
        EXPECT_FALSE(manager.IsAddinLoaded(L"B"));
        EXPECT_EQ(manager.UnLoadAddin(L"A", nullptr), Succeeded);
    }
}

// Two threads loading and unloading add-ins of their own as fast as they can: each call either
// runs alone or is refused, so each thread retries until its call runs. The add-ins' records
// (written by their entry points, unguarded) come out whole and in turn, the search path is
// back and nothing is left loaded.
TEST_F(ThreadOverlapTest, ThreadsCallingAtOnceTakeTurnsAndLeaveTheManagerWhole)
{
    Register({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"B", L"B")});
    const std::wstring path = CurrentSearchPath();
    // Only the refused thread warns, but which one that is changes without the two meeting:
    // counted in atomics, not in the capture's list.
    std::atomic<int> refusals{0};
    std::atomic<int> others{0};
    DebugMessageMgr::WarnHandler previous =
        DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler([&](const DebugWarning& warning) {
            ++(warning.line == 105 ? refusals : others);
        });
    constexpr int kRounds = 1000;
    auto run = [this](const std::wstring& id, int& failures) {
        for (int round = 0; round < kRounds; ++round) {
            AddinResult result;
            while ((result = manager.LoadAddin(id)) == Refused) {
                std::this_thread::yield();
            }
            failures += result != Succeeded;
            while ((result = manager.UnLoadAddin(id, nullptr)) == Refused) {
                std::this_thread::yield();
            }
            failures += result != Succeeded;
        }
    };
    int failuresA = 0;
    int failuresB = 0;
    std::thread a([&] { run(L"A", failuresA); });
    std::thread b([&] { run(L"B", failuresB); });
    a.join();
    b.join();
    DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler(std::move(previous));

    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
    Lines alone[2];
    for (const std::wstring& line : Records()) {
        alone[line.back() == L'A' ? 0 : 1].push_back(line);
    }
    for (int which = 0; which < 2; ++which) {
        const std::wstring id = which == 0 ? L"A" : L"B";
        Lines expected;
        for (int round = 0; round < kRounds; ++round) {
            expected.push_back(L"init:" + id);
            expected.push_back(L"uninit:" + id);
        }
        EXPECT_EQ(alone[which], expected);
    }
    EXPECT_FALSE(manager.IsAddinLoaded(L"A"));
    EXPECT_FALSE(manager.IsAddinLoaded(L"B"));
    EXPECT_EQ(CurrentSearchPath(), path);
    EXPECT_EQ(others.load(), 0);
}

// One thread after the other, and add-in code calling back on the thread inside: no warning.
TEST_F(ThreadOverlapTest, CallsFromThreadsOneAfterTheOtherAreNotWarnedAbout)
{
    Register({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"B", L"B"), AddinDescriptor(L"C", L"C")});
    CallbackHandler nested([this](IAddinEventArgs& args) {
        if (*any_cast<std::wstring>(&args.GetData()) == L"A") {
            manager.GetAllAddinIds();
            manager.LoadAddin(L"C");
        }
    });
    manager.GetAddinEvent()->AddHandler(&nested);
    std::thread first([this] { manager.LoadAddin(L"A"); });
    first.join();
    std::thread second([this] { manager.LoadAddin(L"B"); });
    second.join();
    manager.UninitializeAddins();

    EXPECT_EQ(Records(), (Lines{L"init:A", L"init:C", L"init:B", L"uninit:A", L"uninit:B", L"uninit:C"}));
    EXPECT_TRUE(warnings.All().empty());
    manager.GetAddinEvent()->RemoveHandler(&nested);
}

}  // namespace
}  // namespace zant::test
