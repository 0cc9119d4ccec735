// Where the manager's warning call hands each warning and refusal it makes, besides the debug
// message service: whoever listens turns it into a record (the library for its diagnostics
// observer, the zant-addin tool for its scans). Part of the build only, never installed.
#pragma once

#include "zant/addin/AddinWarnings.h"
#include "zant/addin/internal/WarningCatalog.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace zant::detail {

/// One warning or refusal as it is made: its row, the operation that reports it, the message and
/// the values of its slots in order. Valid for the call it is handed to.
struct IssuedWarning {
    const warnings::WarningRow& row;
    const char* function;                             // as reported: a "*" row's operation
    const std::wstring& message;                      // as DebugMessageMgr got it (a refusal: as `reason` got it)
    std::initializer_list<std::wstring_view> values;  // the slots' values, in the pattern's order
    const std::wstring* concerns;                     // the add-in its caller says it is about, or null
};

/// Receives every warning and refusal made by this copy of the warning call (the library's own,
/// or a program's that links the internals), on the thread that made it, which need not be the
/// thread inside the manager (a refused call's warning comes from the refused thread).
class WarningSink {
public:
    virtual void Take(const IssuedWarning& issued) = 0;
    /// The warning last taken has reached the debug message service (a refusal: at once, since
    /// it goes nowhere else): what its record's listener has to say about it may follow now.
    virtual void Shown() {}

protected:
    ~WarningSink() = default;
};

/// Installs the sink of this copy of the warning call and gives the one it replaces; null
/// removes it. With none, a warning costs one test more than its message.
WarningSink* SetWarningSink(WarningSink* sink) noexcept;

/// The record of a warning as it is made: its row's name and explanation, the message, the slots
/// by name, the add-in its {id} slot names or its caller says it concerns; no scope.
AddinWarningRecord MakeRecord(const IssuedWarning& issued);

/// Hands a refusal text to the sink as it is written into a caller's `reason`: never to the debug
/// message service.
void IssueRefusal(warnings::Warning refusal, const std::wstring& message, std::initializer_list<std::wstring_view> values);

}  // namespace zant::detail
