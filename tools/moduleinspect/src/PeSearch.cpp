// Where LoadLibrary finds a DLL that a module loaded by the manager needs.
#include "PeSearch.h"

#include "PeReader.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/internal/Environment.h"

#include <filesystem>

namespace zant::tool::detail {

namespace {

// Empty entries are dropped here, so callers can pass a blank piece of "Path" without checking it.
// Duplicates stay, which costs only a repeated probe.
void Add(std::vector<std::wstring>* directories, const std::wstring& directory)
{
    if (!directory.empty()) {
        directories->push_back(directory);
    }
}

std::wstring WindowsDirectory()
{
    // The first variable with a value wins; the fixed path below serves only when both are empty.
    for (const wchar_t* variable : {L"SystemRoot", L"windir"}) {
        std::wstring value = zant::os::ReadEnvironmentVariable(variable);
        if (!value.empty()) {
            return value;
        }
    }
    return L"C:\\Windows";
}

std::wstring Join(const std::wstring& directory, const std::wstring& name)
{
    return zant::os::FromNativePath(zant::os::ToNativePath(directory) / zant::os::ToNativePath(name));
}

}  // namespace

PeSearch::PeSearch(const std::wstring& moduleDirectory, const std::wstring& executableDirectory)
{
    const std::wstring executable =
        !executableDirectory.empty()
            ? executableDirectory
            : zant::os::FromNativePath(zant::os::ToNativePath(zant::os::GetExecutablePath()).parent_path());
    Add(&m_directories, moduleDirectory);
    Add(&m_directories, executable);
    // "Path" as the manager's load finds it: "Teigha" beside the executable in front of the
    // host's own (the module's directory too, which comes first already).
    const std::wstring path = Join(executable, L"Teigha") + zant::os::PathListSeparator() +
                              zant::os::ReadEnvironmentVariable(zant::os::PathVariableName());
    for (const std::wstring& directory : zant::os::LoadSearchDirectories(path, moduleDirectory)) {
        Add(&m_directories, directory);
    }
    Add(&m_directories, Join(WindowsDirectory(), L"System32"));
}

std::wstring PeSearch::Resolve(const std::string& name) const
{
    if (name.empty()) {
        return std::wstring();
    }
    // Widens char by char without decoding, so ASCII names come through unchanged.
    const std::wstring wide(name.begin(), name.end());
    std::error_code error;
    // A name with a directory in it is taken as it stands.
    std::vector<std::wstring> candidates;
    if (name.find_first_of("\\/") != std::string::npos) {
        candidates.push_back(wide);
    } else {
        for (const std::wstring& directory : m_directories) {
            candidates.push_back(Join(directory, wide));
        }
    }
    // The error_code overload below makes a failed file query count as no match instead of
    // throwing, so the search goes on.
    for (const std::wstring& candidate : candidates) {
        const std::filesystem::path file = zant::os::ToNativePath(candidate);
        // A DLL of another machine on the way is passed over, as the loader does.
        if (std::filesystem::is_regular_file(file, error) && !LoaderPassesOver(file, kPeMachineHost)) {
            return candidate;
        }
    }
    return std::wstring();
}

bool PeSearch::IsApiSet(const std::string& name)
{
    // Lowercasing first lets "API-MS-WIN-..." match too. A name shorter than seven characters
    // compares unequal.
    const std::string key = Key(name);
    return key.compare(0, 7, "api-ms-") == 0 || key.compare(0, 7, "ext-ms-") == 0;
}

std::string PeSearch::Key(const std::string& name)
{
    std::string key = name;
    // Plain range arithmetic keeps the result independent of the locale; bytes outside A-Z pass
    // unchanged.
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

}  // namespace zant::tool::detail
