// The crash guard: the journal's state and its hooks in the manager's loading and unloading code
// (the journal around each step of add-in code).
#pragma once

#include "zant/addin/AddinCrashGuard.h"
#include "zant/addin/AddinManager.h"

#include <memory>
#include <string>

namespace zant::detail {

/// The crash guard's state, one per manager: whether a journal is open, and the journal.
class CrashGuardState {
public:
    /// `addins` is the manager's registry, read for the name of a step's add-in; it outlives the
    /// state.
    explicit CrashGuardState(const WStringMap<AddinInfo>& addins) noexcept;
    ~CrashGuardState();
    CrashGuardState(const CrashGuardState&) = delete;
    CrashGuardState& operator=(const CrashGuardState&) = delete;

    /// Whether a journal is open (AddinManager::EnableCrashGuard).
    bool enabled = false;

    // The rest is read and written by the crash guard's code alone (CrashGuard.cpp).
    struct Journal;
    std::unique_ptr<Journal> journal;  // made when the guard is first switched on or off
    const WStringMap<AddinInfo>& registry;
};

/// AddinManager::EnableCrashGuard, DisableCrashGuard and ReadCrashGuardState, on the manager's
/// journal (the last needs none).
bool EnableJournal(CrashGuardState& guard, const std::wstring& journalPath, AddinGuardRecord* lastRun);
void DisableJournal(CrashGuardState& guard);
bool ReadJournalFile(const std::wstring& journalPath, AddinGuardRecord& record, bool* held);

// `function` names the operation that warns should the journal fail meanwhile.
void PushJournal(CrashGuardState& guard, const std::wstring& id, AddinGuardStep step, const char* function);
void SwitchJournal(CrashGuardState& guard, AddinGuardStep step, const char* function);
void PopJournal(CrashGuardState& guard, const char* function) noexcept;

/// Names an add-in's step in the journal for the life of the scope (or until Done); the record
/// of a step it interrupts (a load asked for from an InitializeAddin) comes back afterwards.
/// `function` is the manager operation the step belongs to.
class JournalStep {
public:
    JournalStep(CrashGuardState& guard, const std::wstring& id, AddinGuardStep step, const char* function)
        : m_guard(guard), m_function(function)
    {
        if (m_guard.enabled) {
            PushJournal(m_guard, id, step, function);
            m_open = true;
        }
    }
    ~JournalStep() { Done(); }
    /// The same add-in, its next step.
    void Switch(AddinGuardStep step)
    {
        if (m_open) {
            SwitchJournal(m_guard, step, m_function);
        }
    }
    void Done() noexcept
    {
        if (m_open) {
            m_open = false;
            PopJournal(m_guard, m_function);
        }
    }
    JournalStep(const JournalStep&) = delete;
    JournalStep& operator=(const JournalStep&) = delete;

private:
    CrashGuardState& m_guard;
    const char* m_function;
    bool m_open = false;
};

}  // namespace zant::detail
