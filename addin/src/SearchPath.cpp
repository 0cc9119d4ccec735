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
    const std::wstring current = GetEnvironmentValue(PathVariable());
    std::wstring result;
    result.reserve(directory.size() + 1 + current.size());  // one allocation for the joined text
    result = directory;
    if (!current.empty()) {
        result += os::PathListSeparator();
        result += current;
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

}  // namespace zant::detail
