// Calls of the manager from two threads: overlapping calls are warned about, naming both
// operations; calls one after the other from different threads, and nested calls on the thread
// already inside, are not.
#include "zant/test/LoadingFixture.h"

#include "zant/test/CallbackHandler.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zant::test {
namespace {

using Lines = std::vector<std::wstring>;

std::wstring Overlap(const std::string& inside, const std::string& entered)
{
    return L"另一线程正在执行" + StringUtil::ToWString(inside) + L"时调用了" + StringUtil::ToWString(entered);
}

// Holds a thread inside the manager (in an AddinLoaded handler) until released.
class Gate {
public:
    void Arrive()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_inside = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
    }
    bool WaitUntilInside()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_inside; });
    }
    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_released = false;
};

using ThreadOverlapTest = LoadingTest;

// A second thread enters while the first is inside LoadAddin: each call is warned about once,
// from the function it entered, even where it calls further guarded operations itself
// (as UninitializeAddins once walked GetAllAddinIds).
TEST_F(ThreadOverlapTest, CallFromAnotherThreadWhileOneIsInsideIsWarnedAboutOnce)
{
    Register({AddinDescriptor(L"A", L"A"), AddinDescriptor(L"B", L"B")});
    Gate gate;
    CallbackHandler holder([&gate](IAddinEventArgs& args) {
        if (*any_cast<std::wstring>(&args.GetData()) == L"A") {
            gate.Arrive();
        }
    });
    manager.GetAddinEvent()->AddHandler(&holder);
    std::thread inside([this] { Record(L"load " + std::to_wstring(manager.LoadAddin(L"A"))); });
    ASSERT_TRUE(gate.WaitUntilInside());

    struct Case {
        const char* function;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"zant::AddinManager::GetAllAddinIds", [this] { manager.GetAllAddinIds(); }},
        {"zant::AddinManager::UninitializeAddins", [this] { manager.UninitializeAddins(); }},
        {"zant::AddinManager::LoadAddin", [this] { manager.LoadAddin(L"B"); }},
        {"zant::AddinManager::SetAddinConfigDirectory", [this] { manager.SetAddinConfigDirectory(L"x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        warnings.Clear();
        c.call();
        EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{{105, c.function,
                                                             Overlap("zant::AddinManager::LoadAddin", c.function)}}));
    }
    gate.Release();
    inside.join();
    // The calls were reported, not refused: each did its work (A was already in the table).
    EXPECT_EQ(Records(), (Lines{L"init:A", L"uninit:A", L"init:B", L"load 0"}));
    manager.GetAddinEvent()->RemoveHandler(&holder);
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
