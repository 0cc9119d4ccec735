// The crash guard's hooks in the manager's loading and unloading code (the journal around each
// step of add-in code) and the disabled list.
#pragma once

#include "zant/addin/AddinCrashGuard.h"

#include <string>

namespace zant::detail {

/// Whether a journal is open (AddinManager::EnableCrashGuard).
extern bool g_crashGuard;

// `function` names the operation that warns should the journal fail meanwhile.
void PushJournal(const std::wstring& id, AddinGuardStep step, const char* function);
void SwitchJournal(AddinGuardStep step, const char* function);
void PopJournal(const char* function) noexcept;

/// Names an add-in's step in the journal for the life of the scope (or until Done); the record
/// of a step it interrupts (a load asked for from an InitializeAddin) comes back afterwards.
/// `function` is the manager operation the step belongs to.
class JournalStep {
public:
    JournalStep(const std::wstring& id, AddinGuardStep step, const char* function) : m_function(function)
    {
        if (g_crashGuard) {
            PushJournal(id, step, function);
            m_open = true;
        }
    }
    ~JournalStep() { Done(); }
    /// The same add-in, its next step.
    void Switch(AddinGuardStep step)
    {
        if (m_open) {
            SwitchJournal(step, m_function);
        }
    }
    void Done() noexcept
    {
        if (m_open) {
            m_open = false;
            PopJournal(m_function);
        }
    }
    JournalStep(const JournalStep&) = delete;
    JournalStep& operator=(const JournalStep&) = delete;

private:
    const char* m_function;
    bool m_open = false;
};

// Warning lines of a disabled add-in passed over by LoadAddin and by a batch.
inline constexpr int kLineLoadDisabled = 711;
inline constexpr int kLineBatchDisabled = 713;

/// Whether the id is on the disabled list.
bool IsDisabled(const std::wstring& id);

/// True for a disabled id, with its warning (`line`, `function`) unless the batch under way
/// gave it already; false, and nothing happens, for any other id.
bool PassOverDisabled(const std::wstring& id, int line, const char* function);

}  // namespace zant::detail
