// The manager's warnings and refusals as data: the table every one of them is made from (its
// stable code, name, message pattern, slots and explanation) and the record a host is handed.
//
// A host that shows add-in errors reads records (IAddinDiagnosticsObserver, AddinLoadObserver.h)
// instead of message texts: each names the add-in it concerns, its slots by name and what it means
// in English. A warning that reached the host another way (its own DebugMessageMgr handler, a log)
// is explained by FindAddinWarning or read back whole by ReadAddinWarning.
#pragma once

#include "zant/addin/AddinExport.h"
#include "zant/platform/DebugMessageMgr.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zant {

/// A warning goes to the debug message service; a refusal is the text that CanBeUnLoad (and
/// UnLoadAddin through it) writes into its caller's `reason`, and never reaches that service.
enum class AddinNoticeKind : int {
    Warning = 0,
    Refusal = 1,
};

/// One row of the manager's table. Rows belong to the library and live as long as it is loaded;
/// a host only reads them.
struct AddinWarningInfo {
    AddinNoticeKind kind;
    /// With `function`, the warning's stable code: the line number it carries (not a line of a
    /// source file). 0 for a refusal, which carries none.
    int line;
    /// The qualified name of the reporting operation ("zant::AddinManager::LoadAddin"); a row that
    /// several operations report ends in "*" ("zant::AddinManager::*").
    const char* function;
    /// The stable symbolic name ("InitializeEntryThrew"), unique in the table.
    const char* name;
    /// The message: fixed phrases and slots in braces ({id}, {path}, ...), joined without separators.
    const wchar_t* pattern;
    /// What it means and what follows from it, in English.
    const char* explanation;
};

/// How many rows the table has; GetAddinWarning(0) to GetAddinWarning(count - 1) are every row,
/// in the table's order (warnings by ascending line, then the refusals).
ZANT_ADDIN_MANAGER_API std::size_t GetAddinWarningCount() noexcept;
/// The row at `index`, or null past the end.
ZANT_ADDIN_MANAGER_API const AddinWarningInfo* GetAddinWarning(std::size_t index) noexcept;
/// The warning row with that line and function, as DebugMessageMgr got them (a row of "*" matches
/// any operation of the manager), or null; never a refusal.
ZANT_ADDIN_MANAGER_API const AddinWarningInfo* FindAddinWarning(int line, const char* function) noexcept;
/// The row of that name, or null.
ZANT_ADDIN_MANAGER_API const AddinWarningInfo* FindAddinWarningByName(const char* name) noexcept;
/// The slot names of the row's pattern, in the order they stand ("id", "entry", "text").
ZANT_ADDIN_MANAGER_API std::vector<std::string> GetAddinWarningSlots(const AddinWarningInfo& row);

/// One slot of a record: its name in the pattern and the value the message holds there.
struct AddinWarningSlot {
    std::string name;   // "id", "dependency", "path", "directory", "entry", "text", "position", "operation", "other"
    std::wstring value;
};

/// What was under way when a record was made: the innermost of the steps the observer hears.
enum class AddinRecordScope : int {
    None = 0,       // no step: a call of the host's own (CanBeUnLoad, a host addition), or a step
                    // whose start no diagnostics observer heard
    Discovery = 1,  // reading a configuration directory (ReadAddins, the first stage of a batch)
    Batch = 2,      // a batch's loading passes, between their load steps (a failed add-in's warning)
    Load = 3,       // a load step (AddinLoadStep)
    Unload = 4,     // an unload step (AddinUnloadStep)
};

/// One warning or refusal of the manager, made where its message is made.
struct AddinWarningRecord {
    AddinNoticeKind kind = AddinNoticeKind::Warning;
    int line = 0;               // as DebugMessageMgr got it; 0 for a refusal
    std::string function;       // as DebugMessageMgr got it: for a row of "*", the operation that reported it
    const char* name = "";      // the row's stable name
    const char* explanation = "";
    /// The message exactly as DebugMessageMgr got it; for a refusal, the text `reason` got.
    std::wstring message;
    /// The add-in it concerns: the id the message names, or the add-in of the step a warning of
    /// that step's operation was issued in (a module missing, an entry point missing), or the
    /// candidate a batch warning is about, or the id a descriptor gives. Valid when `hasAddin`:
    /// the empty id is an id.
    bool hasAddin = false;
    std::wstring addinId;
    /// Every slot of the pattern, by name, in the order they stand.
    std::vector<AddinWarningSlot> slots;
    AddinRecordScope scope = AddinRecordScope::None;
    /// The serial of the innermost step or batch under way (AddinLoadStep::serial,
    /// AddinUnloadStep::serial, AddinBatchInfo::serial) whose start the observer heard; 0 when none.
    /// A record made while discovery runs inside a step (a batch started by add-in code) has the
    /// scope Discovery and that step's serial.
    unsigned long long step = 0;
    /// Discovery: the directory ReadAddins was given, and the descriptor being read (empty for a
    /// record about the directory itself).
    std::wstring directory;
    std::wstring descriptor;

    /// The value of the named slot; empty when the row has no such slot.
    std::wstring Slot(const char* slotName) const
    {
        for (const AddinWarningSlot& slot : slots) {
            if (slot.name == slotName) {
                return slot.value;
            }
        }
        return std::wstring();
    }
};

/// Reads a warning that reached the host through the debug message service back into a record:
/// true when it came from the manager (source unit "AddinManager"), a row has its line and
/// function and the message has the row's form; then `record` is replaced (scope None, the add-in
/// only where the message names it). False, `record` untouched, otherwise. Where a slot's value
/// holds the phrase that follows the slot, the first occurrence of the phrase ends it.
ZANT_ADDIN_MANAGER_API bool ReadAddinWarning(const DebugWarning& warning, AddinWarningRecord& record);

}  // namespace zant
