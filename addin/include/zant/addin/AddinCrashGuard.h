// What the crash guard's journal records: the add-in step under way (AddinManager::EnableCrashGuard).
#pragma once

#include <string>

namespace zant {

/// The step of an add-in's code that the journal names while it runs.
enum class AddinGuardStep : int {
    None = 0,               // nothing under way
    LoadModule = 1,         // its module being loaded (static initialisation) and checked
    InitializeAddin = 2,    // its InitializeAddin entry running
    UnInitializeAddin = 3,  // its UnInitializeAddin entry running (UnLoadAddin or UninitializeAddins)
};

/// The journal's record: which add-in and which step were under way. A process that ends
/// while a step runs (a crash, abort(), a kill) leaves it in the file for the next start.
struct AddinGuardRecord {
    AddinGuardStep step = AddinGuardStep::None;
    std::wstring id;
    std::wstring name;  // the descriptor's display name, for a host's message
};

}  // namespace zant
