// Add-in code and host code that end their thread inside a manager call (pthread_exit, or a
// cancellation acted on): the thread ends, the process goes on, and the manager is left whole
// for the next thread.
#include "zant/test/LoadingFixture.h"

#include "zant/test/CallbackHandler.h"

#include <filesystem>
#include <functional>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace zant::test {
namespace {

using Lines = std::vector<std::wstring>;

// Where the thread is ended: in which add-in or host code the manager is running at the time.
enum class Where { Initialize, LoadedHandler, Uninitialize, UnloadingHandler, WarningHandler };

struct EndCase {
    const char* name;
    Where where;
    ThreadEnd how;
};

void PrintTo(const EndCase& endCase, std::ostream* out)
{
    *out << endCase.name;
}

#if !defined(_WIN32)

// How a thread started for the call ended.
struct ThreadOutcome {
    bool returned = false;   // the manager call came back to the thread's own code
    bool cancelled = false;  // the thread ended cancelled (else by pthread_exit, or at its end)
};

void* RunBody(void* body)
{
    (*static_cast<std::function<void()>*>(body))();
    return nullptr;
}

// Runs `call` on a thread of its own (pthread, so that its end is told apart); after the call
// returns the thread reaches a cancellation point, where a cancel left pending is acted on.
ThreadOutcome RunOnThread(const std::function<void()>& call)
{
    ThreadOutcome outcome;
    std::function<void()> body = [&] {
        call();
        outcome.returned = true;
        ::pthread_testcancel();
    };
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, RunBody, &body) != 0) {
        ADD_FAILURE() << "no thread";
        return outcome;
    }
    void* result = nullptr;
    ::pthread_join(thread, &result);
    outcome.cancelled = result == PTHREAD_CANCELED;
    return outcome;
}

#endif

class ThreadEndTest : public LoadingTest, public ::testing::WithParamInterface<EndCase> {};

// The call's thread ends in the add-in or host code named by the case. The step cut short counts
// as not done; the search path is back, no id stays marked as under way (the same add-in loads
// and unloads again) and the manager is free for the main thread. A cancel while the warning
// handler runs waits until the call has returned: the manager's own code holds it off.
TEST_P(ThreadEndTest, ThreadEndedInsideACallLeavesTheManagerWholeForTheNextThread)
{
#if defined(_WIN32)
    GTEST_SKIP() << "winpthreads ends a thread without unwinding its C++ frames";
#else
    const EndCase& c = GetParam();
    const bool inEntry = c.where == Where::Initialize || c.where == Where::Uninitialize;
    const std::wstring id = inEntry ? L"EndThread" : c.where == Where::WarningHandler ? L"Gone" : L"A";
    Descriptor descriptor = AddinDescriptor(id, inEntry ? L"EndThread" : L"A");
    if (c.where == Where::WarningHandler) {
        descriptor.relativePath = tree.CopyModule(L"A", "modules/" + StringUtil::ToString(ModuleName(L"A")));
    }
    Register({descriptor, AddinDescriptor(L"B", L"B")});
    if (c.where == Where::WarningHandler) {
        std::filesystem::remove(Native(*descriptor.relativePath));
    }
    const bool unloading = c.where == Where::Uninitialize || c.where == Where::UnloadingHandler;
    if (unloading) {
        ASSERT_EQ(manager.LoadAddin(id), Succeeded);
    }

    const AddinEventType endOn = unloading ? AddinUnloading : AddinLoaded;
    CallbackHandler ender([&](IAddinEventArgs& args) {
        if (args.GetEventType() == endOn && !inEntry && c.where != Where::WarningHandler) {
            EndThreadIfAsked();
        }
    });
    CallbackHandler after([](IAddinEventArgs&) { Record(L"after"); });
    manager.GetAddinEvent()->AddHandler(&ender);
    manager.GetAddinEvent()->AddHandler(&after);
    WarningCapture endingWarnings([&](const DebugWarning&) {
        if (c.where == Where::WarningHandler) {
            EndThreadIfAsked();
        }
    });
    const std::wstring path = CurrentSearchPath();
    ClearRecords();

    RequestThreadEnd(c.how);
    AddinResult result = Failed;
    const ThreadOutcome outcome =
        RunOnThread([&] { result = unloading ? manager.UnLoadAddin(id, nullptr) : manager.LoadAddin(id); });

    const bool heldOff = c.where == Where::WarningHandler && c.how == ThreadEnd::Cancel;
    EXPECT_EQ(outcome.returned, heldOff);
    EXPECT_EQ(outcome.cancelled, c.how == ThreadEnd::Cancel);
    if (heldOff) {
        EXPECT_EQ(result, NotFound);
    }
    EXPECT_EQ(CurrentSearchPath(), path);
    const Lines expected = [&]() -> Lines {
        switch (c.where) {
        case Where::Initialize: return {L"init:EndThread"};
        case Where::LoadedHandler: return {L"init:A"};
        case Where::Uninitialize: return {L"uninit:EndThread"};
        case Where::UnloadingHandler: return {L"uninit:A"};
        case Where::WarningHandler: return {};
        }
        return {};
    }();
    EXPECT_EQ(Records(), expected);  // in particular, no handler after the one that ended the thread
    // Only the load and the handlers after it count the add-in as loaded; an unload cut short
    // leaves it loaded.
    EXPECT_EQ(manager.IsAddinLoaded(id), c.where != Where::Initialize && c.where != Where::WarningHandler);
    const std::vector<Warning> gone = {{200, "zant::AddinManager::LoadAddin", *descriptor.relativePath + L"模块不存在"}};
    EXPECT_EQ(endingWarnings.Manager(), c.where == Where::WarningHandler ? gone : std::vector<Warning>{});

    // The main thread takes the manager over: the same add-in again, then another.
    manager.GetAddinEvent()->RemoveHandler(&ender);
    manager.GetAddinEvent()->RemoveHandler(&after);
    endingWarnings.Clear();
    ClearRecords();
    switch (c.where) {
    case Where::Initialize: EXPECT_EQ(manager.LoadAddin(id), Succeeded); break;
    case Where::LoadedHandler:
    case Where::Uninitialize:
    case Where::UnloadingHandler: EXPECT_EQ(manager.UnLoadAddin(id, nullptr), Succeeded); break;
    case Where::WarningHandler: EXPECT_EQ(manager.LoadAddin(id), NotFound); break;
    }
    EXPECT_EQ(manager.LoadAddin(L"B"), Succeeded);
    EXPECT_EQ(endingWarnings.Manager(), c.where == Where::WarningHandler ? gone : std::vector<Warning>{});
    EXPECT_TRUE(manager.IsAddinLoaded(L"B"));
    EXPECT_EQ(CurrentSearchPath(), path);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ThreadEndTest,
    ::testing::Values(EndCase{"ExitInInitializeAddin", Where::Initialize, ThreadEnd::Exit},
                      EndCase{"CancelInInitializeAddin", Where::Initialize, ThreadEnd::Cancel},
                      EndCase{"ExitInLoadedHandler", Where::LoadedHandler, ThreadEnd::Exit},
                      EndCase{"CancelInLoadedHandler", Where::LoadedHandler, ThreadEnd::Cancel},
                      EndCase{"ExitInUnInitializeAddin", Where::Uninitialize, ThreadEnd::Exit},
                      EndCase{"CancelInUnInitializeAddin", Where::Uninitialize, ThreadEnd::Cancel},
                      EndCase{"ExitInUnloadingHandler", Where::UnloadingHandler, ThreadEnd::Exit},
                      EndCase{"CancelInUnloadingHandler", Where::UnloadingHandler, ThreadEnd::Cancel},
                      EndCase{"ExitInWarningHandler", Where::WarningHandler, ThreadEnd::Exit},
                      EndCase{"CancelInWarningHandler", Where::WarningHandler, ThreadEnd::Cancel}),
    [](const ::testing::TestParamInfo<EndCase>& endCase) { return std::string(endCase.param.name); });

using ThreadCancelLaterTest = LoadingTest;

// An InitializeAddin that asks for its own thread's cancellation and returns: the batch goes on
// (the next module is opened, a cancellation point), and the cancel is acted on at the thread's
// first cancellation point after LoadAddins has returned.
TEST_F(ThreadCancelLaterTest, CancelLeftPendingByAddinCodeWaitsUntilTheBatchHasReturned)
{
#if defined(_WIN32)
    GTEST_SKIP() << "winpthreads has no deferred cancellation that unwinds C++ frames";
#else
    tree.WriteDescriptor("batch/EndThread.addin", AddinDescriptor(L"EndThread", L"EndThread", true));
    tree.WriteDescriptor("batch/F.addin", AddinDescriptor(L"F", L"F", true));
    const std::wstring directory = tree.Path("batch");
    const std::wstring path = CurrentSearchPath();
    RequestThreadEnd(ThreadEnd::CancelLater);
    AddinResult result = Failed;
    const ThreadOutcome outcome = RunOnThread([&] { result = manager.LoadAddins(WStringSet{directory}); });

    EXPECT_TRUE(outcome.returned);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(result, Succeeded);
    EXPECT_EQ(Records(), (Lines{L"init:EndThread", L"init:F"}));
    EXPECT_EQ(CurrentSearchPath(), path);
    EXPECT_TRUE(warnings.All().empty());
    EXPECT_EQ(manager.UnLoadAddin(L"EndThread", nullptr), Succeeded);
#endif
}

}  // namespace
}  // namespace zant::test
