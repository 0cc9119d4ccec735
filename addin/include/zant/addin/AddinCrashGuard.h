// What the crash guard's journal records: the add-in step under way (AddinManager::EnableCrashGuard).
#pragma once

#include <string>

namespace zant {

/// The step of add-in code that the journal names while it runs. The numbers are the journal's
/// own and never change; new steps take new numbers.
enum class AddinGuardStep : int {
    None = 0,                 // nothing under way
    LoadModule = 1,           // its module being loaded (static initialisation) and checked
    InitializeAddin = 2,      // its InitializeAddin entry running
    UnInitializeAddin = 3,    // its UnInitializeAddin entry running (UnLoadAddin or UninitializeAddins)
    AddinLoadedEvent = 4,     // the handlers of the AddinLoaded event announcing it (whoever's they are)
    AddinUnloadingEvent = 5,  // the handlers of the AddinUnloading event announcing it (UnLoadAddin)
    FreeModule = 6,           // its module being freed by UnLoadAddin (its static destructors)
};

/// The journal's record: which add-in and which step were under way. A process that ends
/// while a step runs (a crash, abort(), a kill) leaves it in the file for the next start.
struct AddinGuardRecord {
    AddinGuardStep step = AddinGuardStep::None;
    std::wstring id;
    std::wstring name;  // the descriptor's display name, for a host's message
};

}  // namespace zant
