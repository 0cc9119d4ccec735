// Capturing warnings through the debug message service: the one capture that the tests, the
// benchmarks, the fuzzers and the test hosts use.
#pragma once

#include "zant/platform/DebugMessageMgr.h"

#include <cstddef>
#include <functional>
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

/// Takes every warning issued while it lives, then puts the previous handler back. Every warning
/// of the manager must stand in its warning table: one that does not ends the process at once,
/// with the warning on the standard error, so no test, benchmark or fuzz run passes over it.
class WarningCapture {
public:
    using Callback = std::function<void(const DebugWarning&)>;

    /// `onWarning`, when set, sees each warning as it is issued; with `keep` false the warnings
    /// are only counted (a run of millions of inputs keeps none).
    explicit WarningCapture(Callback onWarning = nullptr, bool keep = true);
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    /// Every warning so far, in order (empty when not kept).
    const std::vector<DebugWarning>& All() const { return m_warnings; }

    /// How many warnings so far, kept or not.
    std::size_t Count() const noexcept { return m_count; }

    /// The warnings issued from the source unit "AddinManager", as line, function and text.
    std::vector<Warning> Manager() const;

    void Clear()
    {
        m_warnings.clear();
        m_count = 0;
    }

private:
    std::vector<DebugWarning> m_warnings;
    std::size_t m_count = 0;
    Callback m_onWarning;
    bool m_keep;
    DebugMessageMgr::WarnHandler m_previous;
};

}  // namespace zant::test
