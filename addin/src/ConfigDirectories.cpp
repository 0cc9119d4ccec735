// The configuration-directory settings, kept in memory only.
#include "zant/addin/AddinManager.h"

#include "EntryGuard.h"
#include "Warnings.h"
#include "zant/platform/StringUtil.h"

namespace zant {

// Holds the manager's configuration-directory settings: one main directory, with a default name
// while none is set, and a set of external ones. The setters change only members and return true.
std::wstring AddinManager::GetAddinConfigDirectory() const
{
    return m_addinConfigDirectory.empty() ? std::wstring(L"plugin_config") : m_addinConfigDirectory;
}

bool AddinManager::SetAddinConfigDirectory(const std::wstring& directory)
{
    const detail::EntryGuard inside(m_ownerThread, m_ownerOperation, detail::kSetAddinConfigDirectory);
    // If trimming leaves nothing, the getter goes back to "plugin_config".
    m_addinConfigDirectory = StringUtil::TrimSpace(directory);
    return true;
}

WStringSet AddinManager::GetExternalAddinConfigDirectories() const
{
    const detail::EntryGuard inside(m_ownerThread, m_ownerOperation, detail::kGetExternalAddinConfigDirectories);
    return m_externalAddinConfigDirectories;
}

bool AddinManager::AddExternalAddinConfigDirectories(const WStringSet& directories)
{
    const detail::EntryGuard inside(m_ownerThread, m_ownerOperation, detail::kAddExternalAddinConfigDirectories);
    // Adds to the directories already there; one already in the set is not entered twice.
    m_externalAddinConfigDirectories.insert(directories.begin(), directories.end());
    return true;
}

}  // namespace zant
