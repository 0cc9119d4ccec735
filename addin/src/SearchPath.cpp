// The module search path and its scope guard.
#include "SearchPath.h"

#include "zant/os/Environment.h"

namespace zant::detail {

const std::wstring& PathVariable()
{
    // Named at every load; longer than the texts a string keeps without allocating.
    static const std::wstring name = os::PathVariableName();
    return name;
}

std::wstring GetEnvironmentValue(const std::wstring& name)
{
    if (name.empty()) {
        return std::wstring();
    }
    return os::ReadEnvironmentVariable(name);
}

std::wstring PrependToPath(const std::wstring& directory)
{
    return PrependToPathValue(directory, GetEnvironmentValue(PathVariable()));
}

std::wstring PrependToPathValue(const std::wstring& directory, const std::wstring& rest)
{
    std::wstring result;
    result.reserve(directory.size() + 1 + rest.size());  // one allocation for the joined text
    result = directory;
    if (!rest.empty()) {
        result += os::PathListSeparator();
        result += rest;
    }
    return result;
}

EnvironmentVariableGuard::EnvironmentVariableGuard(const std::wstring& name, const std::wstring& value)
    : m_variableName(name)
{
    if (m_variableName.empty()) {
        return;
    }
    m_savedValue = GetEnvironmentValue(m_variableName);
    // Both settings made ready before the variable changes: a failure to allocate leaves the
    // environment as it was, and the destructor only hands over the ready restore.
    m_restore = os::PrepareEnvironmentVariable(m_variableName, m_savedValue);
    os::SetPreparedEnvironmentVariable(os::PrepareEnvironmentVariable(m_variableName, value));
}

EnvironmentVariableGuard::~EnvironmentVariableGuard()
{
    // Set, never removed: a variable that did not exist comes back as the empty text.
    if (m_restore != nullptr) {
        os::SetPreparedEnvironmentVariable(m_restore);
    }
}

// The one reading of the variable: while it holds the text the layer set last (an enclosing
// load's or batch's), that text is both the value found and its restore, with nothing converted.
SearchPathScope::SearchPathScope() : m_restore(os::PrepareCurrentEnvironmentVariable(PathVariable())) {}

SearchPathScope::~SearchPathScope()
{
    if (m_changed) {
        os::SetPreparedEnvironmentVariable(m_restore);
    }
}

const std::wstring& SearchPathScope::Found() const noexcept
{
    return os::PreparedValue(m_restore);
}

void SearchPathScope::PutInFront(const std::wstring& directories)
{
    if (m_restore == nullptr) {
        return;  // a name the system refuses: nothing could be set back, so nothing is set
    }
    const os::EnvironmentText* const text =
        Found().empty() ? os::PrepareEnvironmentVariable(PathVariable(), directories)
                        : os::PrepareInFront(m_restore, directories + os::PathListSeparator());
    m_changed = true;
    os::SetPreparedEnvironmentVariable(text);
}

}  // namespace zant::detail
