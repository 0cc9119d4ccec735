// The configuration-directory settings, kept in memory only.
#include "zant/addin/AddinManager.h"

#include "zant/platform/StringUtil.h"

namespace zant {

std::wstring AddinManager::GetAddinConfigDirectory() const
{
    return m_addinConfigDirectory.empty() ? std::wstring(L"plugin_config") : m_addinConfigDirectory;
}

bool AddinManager::SetAddinConfigDirectory(const std::wstring& directory)
{
    m_addinConfigDirectory = StringUtil::TrimSpace(directory);
    return true;
}

WStringSet AddinManager::GetExternalAddinConfigDirectories() const
{
    return m_externalAddinConfigDirectories;
}

bool AddinManager::AddExternalAddinConfigDirectories(const WStringSet& directories)
{
    m_externalAddinConfigDirectories.insert(directories.begin(), directories.end());
    return true;
}

}  // namespace zant
