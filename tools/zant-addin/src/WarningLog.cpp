// Warnings captured through the debug message service, and what each one concerns.
#include "WarningLog.h"

#include "TextEscape.h"

#include "zant/addin/internal/WarningCatalog.h"
#include "zant/platform/StringUtil.h"

#include <utility>

namespace zant::tool {
namespace {

// Takes over the warn handler of the debug message service while a WarningLog lives, storing each
// warning with a steady-clock time and passing it to an optional callback. The free functions then
// work out what a stored warning concerns. Warnings whose file is "FileSystem" are taken apart by
// their text, while the others go through warnings::Parse and its named slots. A warning that does
// not fit gives an empty string rather than an error.
bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

WarningLog::WarningLog(std::function<void(const CapturedWarning&)> onWarning) : m_onWarning(std::move(onWarning))
{
    m_previous = DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler([this](const DebugWarning& warning) {
        // The callback gets a reference into m_warnings, which holds only until the next warning
        // is stored, so a callback that keeps the warning must copy it.
        m_warnings.push_back({warning, std::chrono::steady_clock::now()});
        if (m_onWarning) {
            m_onWarning(m_warnings.back());
        }
    });
}

WarningLog::~WarningLog()
{
    // Logs that overlap must end in reverse order of creation, because each puts back the handler
    // it found.
    DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler(std::move(m_previous));
}

bool IsManagerWarning(const DebugWarning& warning, warnings::Warning which)
{
    const warnings::WarningRow& row = warnings::RowOf(which);
    return warning.file == warnings::kSourceUnit && warning.line == row.line && warning.function == row.function;
}

std::string DescribeWarning(const DebugWarning& warning)
{
    return warning.file + "(" + std::to_string(warning.line) + ") " + warning.function + ": " +
           EscapedUtf8(warning.message);
}

std::wstring Between(const std::wstring& message, const std::wstring& prefix, const std::wstring& suffix)
{
    // The length test keeps prefix and suffix from sharing characters and the subtraction below
    // from wrapping: "abc" with prefix "ab" and suffix "bc" is refused, as 3 < 4.
    if (message.size() < prefix.size() + suffix.size() || message.compare(0, prefix.size(), prefix) != 0 ||
        !EndsWith(message, suffix)) {
        return std::wstring();
    }
    return message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
}

std::wstring WarningAddinId(const DebugWarning& warning)
{
    const auto parsed = warnings::Parse(warning.file, warning.line, warning.function, warning.message);
    return parsed ? parsed->Slot("id") : std::wstring();
}

std::wstring LoaderReason(const DebugWarning& warning)
{
    const std::wstring inner = Between(warning.message, L"cannot load module ", L"");
    const std::size_t split = inner.find(L": ");
    // From "cannot load module a.dll: not found" the split is at 5, and skipping the two separator
    // characters leaves "not found". A drive colon, as in "C:\x", does not split, since no space
    // follows it.
    return warning.file != "FileSystem" || split == std::wstring::npos ? std::wstring() : inner.substr(split + 2);
}

std::wstring WarningPath(const DebugWarning& warning)
{
    const std::wstring& message = warning.message;
    if (warning.file == "FileSystem") {
        const std::wstring inner = Between(message, L"cannot load module ", L"");
        const std::size_t split = inner.find(L": ");
        return split == std::wstring::npos ? inner : inner.substr(0, split);
    }
    const auto parsed = warnings::Parse(warning.file, warning.line, warning.function, warning.message);
    if (!parsed) {
        return std::wstring();
    }
    const std::wstring path = parsed->Slot("path");
    // The path slot wins, and the directory slot serves warnings that fill no path.
    return path.empty() ? parsed->Slot("directory") : path;
}

}  // namespace zant::tool
