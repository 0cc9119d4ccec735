// Noticing a manager operation entered on one thread while another thread is inside one.
#pragma once

#include <atomic>
#include <thread>

namespace zant::detail {

/// Marks the calling thread as inside the manager for the life of the outermost guarded
/// operation. Nested operations on the owning thread (add-in code calling back) cost one load
/// and compare. An operation entered while another thread owns the manager is warned about
/// (naming both operations) once per overlapping call, and then runs; it does not take over.
class EntryGuard {
public:
    // A lock inside the atomic would cost every call what the check is meant to save.
    static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the owner must be a lock-free atomic");

    EntryGuard(std::atomic<std::thread::id>& owner, std::atomic<const char*>& ownerOperation,
               const char* operation) noexcept
        : m_owner(owner), m_ownerOperation(ownerOperation)
    {
        const std::thread::id self = std::this_thread::get_id();
        // Only this thread ever stores its own id, so a plain load tells a nested call.
        std::thread::id seen = m_owner.load(std::memory_order_relaxed);
        if (seen == self) {
            return;
        }
        // Taking the owner must be one atomic step: two threads that both saw no owner would
        // otherwise both go on unwarned.
        if (seen == std::thread::id() &&
            m_owner.compare_exchange_strong(seen, self, std::memory_order_acquire, std::memory_order_relaxed)) {
            m_ownerOperation.store(operation, std::memory_order_relaxed);
            m_outermost = true;
            return;
        }
        m_reported = ReportOverlap(operation);
    }

    ~EntryGuard()
    {
        if (m_outermost) {
            m_ownerOperation.store(nullptr, std::memory_order_relaxed);
            m_owner.store(std::thread::id(), std::memory_order_release);
        } else if (m_reported) {
            EndOverlap();
        }
    }

    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

private:
    // The slow path, out of line: warns unless this thread's overlapping call has already warned
    // further up its stack; true when this guard warned (and so ends the report on its way out).
    bool ReportOverlap(const char* operation) noexcept;
    static void EndOverlap() noexcept;

    std::atomic<std::thread::id>& m_owner;
    std::atomic<const char*>& m_ownerOperation;
    bool m_outermost = false;
    bool m_reported = false;
};

}  // namespace zant::detail
