// Where LoadLibrary finds a DLL that a module loaded by the manager needs.
#pragma once

#include <string>
#include <vector>

namespace zant::tool::detail {

/// The search order of LoadLibrary for the dependencies of a module loaded by full path, with
/// the manager's set-up: the host executable's directory, the system directory, the 16-bit system
/// directory, the Windows directory, then "Path" with the module's own directory put first (the
/// manager prepends it before loading). The current directory is left out: the host's is unknown.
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
