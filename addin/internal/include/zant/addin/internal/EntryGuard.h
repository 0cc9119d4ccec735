// Keeping the manager to one thread at a time: a call entered while another thread is inside the
// manager is refused.
#pragma once

#include "zant/addin/internal/DetailExport.h"

#include <atomic>
#include <thread>

namespace zant::detail {

/// The thread inside the manager and which operation it runs, set by the outermost call: another
/// thread's call meanwhile is refused. The one part of the manager's state that other threads read.
struct ThreadOwner {
    std::atomic<std::thread::id> thread{std::thread::id()};
    std::atomic<const char*> operation{nullptr};
};

/// Marks the calling thread as inside the manager for the life of the outermost guarded call.
/// Nested calls on the owning thread (add-in code calling back) cost one load and compare. A call
/// entered while another thread owns the manager is refused: the guard tests false, the call must
/// then touch no state and give its refusal result, and one warning (105, naming both operations)
/// says so. Taking the owner is one atomic step, so two threads that both found the manager free
/// cannot both go on.
class EntryGuard {
public:
    // A lock inside the atomic would cost every call what the check is meant to save.
    static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the owner must be a lock-free atomic");

    // Not noexcept: the refusal's warning runs the host's warning handler, which may end the
    // thread, and that unwinding must be able to leave the call.
    EntryGuard(ThreadOwner& owner, const char* operation) : m_owner(owner)
    {
        const std::thread::id self = std::this_thread::get_id();
        // Only this thread ever stores its own id, so a plain load tells a nested call.
        std::thread::id seen = m_owner.thread.load(std::memory_order_relaxed);
        if (seen == self) {
            return;
        }
        if (seen == std::thread::id() &&
            m_owner.thread.compare_exchange_strong(seen, self, std::memory_order_acquire, std::memory_order_relaxed)) {
            m_owner.operation.store(operation, std::memory_order_relaxed);
            m_outermost = true;
            return;
        }
        m_refused = true;
        Refuse(operation);
    }

    ~EntryGuard()
    {
        if (m_outermost) {
            m_owner.operation.store(nullptr, std::memory_order_relaxed);
            m_owner.thread.store(std::thread::id(), std::memory_order_release);
        }
    }

    /// False when the call was refused: another thread is inside the manager.
    explicit operator bool() const noexcept { return !m_refused; }

    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

private:
    // The slow path, out of line: the warning, unless this thread is already inside the warning
    // of its own refusal (its handler called the manager again), which would otherwise recurse.
    ZANT_ADDIN_DETAIL_API void Refuse(const char* operation);

    ThreadOwner& m_owner;
    bool m_outermost = false;
    bool m_refused = false;
};

}  // namespace zant::detail
