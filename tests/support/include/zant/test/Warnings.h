// Capturing warnings through the debug message service, for comparison in tests.
#pragma once

#include "zant/platform/DebugMessageMgr.h"

#include <ostream>
#include <string>
#include <vector>

namespace zant::test {

/// What a test compares of one warning: its line, function and exact text.
struct Warning {
    int line;
    std::string function;
    std::wstring message;

    friend bool operator==(const Warning& a, const Warning& b)
    {
        return a.line == b.line && a.function == b.function && a.message == b.message;
    }
    friend void PrintTo(const Warning& warning, std::ostream* out);
};

/// Collects every warning issued while it lives, then puts the previous handler back.
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    /// Every warning so far, in order.
    const std::vector<DebugWarning>& All() const { return m_warnings; }

    /// The warnings issued from the source unit "AddinManager", as line, function and text.
    std::vector<Warning> Manager() const;

    void Clear() { m_warnings.clear(); }

private:
    std::vector<DebugWarning> m_warnings;
    DebugMessageMgr::WarnHandler m_previous;
};

}  // namespace zant::test
