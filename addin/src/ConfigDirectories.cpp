// The configuration-directory settings, kept in memory only.
#include "zant/addin/AddinManager.h"

#include "ManagerState.h"
#include "Warnings.h"
#include "zant/platform/StringUtil.h"

namespace zant {
namespace {

constexpr const wchar_t kDefaultConfigDirectory[] = L"plugin_config";

}  // namespace

// A refused call gives the setting as a new manager has it.
std::wstring AddinManager::GetAddinConfigDirectory() const
{
    const detail::EntryGuard inside(m_state->owner, detail::kGetAddinConfigDirectory);
    return !inside || m_addinConfigDirectory.empty() ? std::wstring(kDefaultConfigDirectory) : m_addinConfigDirectory;
}

// A refused call changes nothing and answers as for a setting left as it was: true.
bool AddinManager::SetAddinConfigDirectory(const std::wstring& directory)
{
    const detail::EntryGuard inside(m_state->owner, detail::kSetAddinConfigDirectory);
    if (inside) {
        m_addinConfigDirectory = StringUtil::TrimSpace(directory);
    }
    return true;
}

WStringSet AddinManager::GetExternalAddinConfigDirectories() const
{
    const detail::EntryGuard inside(m_state->owner, detail::kGetExternalAddinConfigDirectories);
    return inside ? m_externalAddinConfigDirectories : WStringSet();
}

bool AddinManager::AddExternalAddinConfigDirectories(const WStringSet& directories)
{
    const detail::EntryGuard inside(m_state->owner, detail::kAddExternalAddinConfigDirectories);
    if (inside) {
        m_externalAddinConfigDirectories.insert(directories.begin(), directories.end());
    }
    return true;
}

}  // namespace zant
