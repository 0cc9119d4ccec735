// Where LoadLibrary finds a DLL that a module loaded by the manager needs.
#pragma once

#include <string>
#include <vector>

namespace zant::tool::detail {

/// The search order for the dependencies of a module the manager loads (LoadLibraryExW with
/// LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR and LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, the directories of
/// "Path" added for the load): the module's own directory, the host executable's, each fully
/// qualified directory of "Path" as the load finds it ("Teigha" beside the executable, then this
/// process's "Path", standing for the host's), then the system directory. Neither the current
/// directory, nor a relative directory of "Path", nor the Windows directory is searched.
class PeSearch {
public:
    /// `executableDirectory` is the host's (its executable's directory); empty: this process's.
    PeSearch(const std::wstring& moduleDirectory, const std::wstring& executableDirectory);

    /// The file for `name`, or empty when no directory holds a loadable DLL of that name.
    std::wstring Resolve(const std::string& name) const;

    /// API set names ("api-ms-win-...", "ext-ms-...") that the system maps to its own DLLs.
    static bool IsApiSet(const std::string& name);

    /// The identity of a DLL for the loader: its name without regard to ASCII case.
    static std::string Key(const std::string& name);

    const std::vector<std::wstring>& Directories() const { return m_directories; }

private:
    std::vector<std::wstring> m_directories;
};

}  // namespace zant::tool::detail
