// zant-addin when the manager refuses its calls because another thread of its process is inside
// the manager: a refused FindAddin answers null, and the command goes on without that add-in.
#include "ToolRunner.h"

#include "zant/addin/AddinManager.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/CallbackHandler.h"
#include "zant/test/Files.h"
#include "zant/test/Gate.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>
#endif

namespace zant::test {
namespace {

#ifdef __linux__

// Holds a thread inside the manager, in LoadAddin(id)'s AddinLoaded handler, until released.
class Holder {
public:
    explicit Holder(std::wstring id)
        : m_id(std::move(id)), m_handler([this](IAddinEventArgs&) { m_gate.Arrive(); })
    {
        IAddinManager::Get()->GetAddinEvent()->AddHandler(&m_handler);
    }
    ~Holder()
    {
        Release();
        IAddinManager::Get()->GetAddinEvent()->RemoveHandler(&m_handler);
    }
    /// Starts the thread and waits until it is inside; false when it did not get there.
    bool Enter()
    {
        m_thread = std::thread([this] { IAddinManager::Get()->LoadAddin(m_id); });
        return m_gate.WaitUntilInside();
    }
    void Release()
    {
        m_gate.Release();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::wstring m_id;
    Gate m_gate;
    CallbackHandler m_handler;
    std::thread m_thread;
};

// Lets every open of one file wait, through a fanotify permission event, until `first` has run
// for the first of them; the others go through at once.
class OpenGate {
public:
    OpenGate(const std::wstring& file, std::function<void()> first) : m_first(std::move(first))
    {
        m_fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (m_fd >= 0 && fanotify_mark(m_fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, Native(file).c_str()) != 0) {
            close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0) {
            m_thread = std::thread([this] { Answer(); });
        }
    }
    ~OpenGate()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            close(m_fd);  // whatever still waits is let through
        }
    }
    bool Armed() const { return m_fd >= 0; }

private:
    void Answer()
    {
        bool first = true;
        while (!m_stop) {
            pollfd ready{m_fd, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) {
                continue;
            }
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t length = read(m_fd, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (first) {
                    first = false;
                    m_first();
                }
                const fanotify_response response{event->fd, FAN_ALLOW};
                (void)!write(m_fd, &response, sizeof response);
                close(event->fd);
            }
        }
    }

    std::function<void()> m_first;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

#endif

// check reads each registered add-in's module between its calls of FindAddin: the first module's
// open waits until another thread is inside the manager, so that every later call is refused.
TEST(ToolRefusedCalls, CheckGoesOnWithoutTheAddinsWhoseRecordsItWasRefused)
{
#ifndef __linux__
    GTEST_SKIP() << "the open of a module is held through fanotify, on Linux";
#else
    TempTree tree;
    Descriptor first = AddinDescriptor(L"Refused.A1", L"A");
    first.relativePath = ModuleName(L"First");
    tree.WriteDescriptor("cfg/A1.addin", first);
    const std::wstring module = tree.CopyModule(L"A", "cfg/" + StringUtil::ToString(ModuleName(L"First")));
    tree.WriteDescriptor("cfg/A2.addin", AddinDescriptor(L"Refused.A2", L"A"));
    tree.WriteDescriptor("cfg/Holder.addin", AddinDescriptor(L"Refused.Holder", L"B"));

    // The tool takes the warnings while it reads the descriptors; those after come here.
    const WarningCapture warnings;
    Holder holder(L"Refused.Holder");
    bool inside = false;
    const OpenGate gate(module, [&] { inside = holder.Enter(); });
    if (!gate.Armed()) {
        GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN (root) and a kernel that has them";
    }
    const ToolResult result = RunZantAddin({"check", Argument(tree.Path("cfg"))});
    holder.Release();
    ASSERT_TRUE(inside);
    // The first module was checked; the calls for the other two were refused, each warned about
    // once (105: another thread was running LoadAddin when FindAddin was called).
    EXPECT_CONTAINS(result.out, "  Refused.A1 (");
    EXPECT_EQ(result.out.find("Refused.A2"), std::string::npos) << result.out;
    const Warning refused{105, "zant::AddinManager::FindAddin",
                          L"另一线程正在执行zant::AddinManager::LoadAddin时调用了zant::AddinManager::FindAddin"};
    EXPECT_EQ(warnings.Manager(), (std::vector<Warning>{refused, refused}));
#endif
}

}  // namespace
}  // namespace zant::test
