// A gate that holds one thread (inside the manager, say) until another lets it go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zant::test {

/// One thread arrives and waits; another waits for its arrival, then releases it. Every wait
/// gives up after 30 seconds, so that a test that goes wrong fails instead of hanging.
class Gate {
public:
    /// Says the gate is reached, then waits there until Release.
    void Arrive()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_inside = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
    }
    /// Waits until a thread has arrived; false when none did.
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

}  // namespace zant::test
