// Where the ELF dynamic loader finds a needed library: the order of glibc's loader.
#include "ElfSearch.h"

#include "ElfReader.h"
#include "FileBytes.h"
#include "zant/os/Environment.h"
#include "zant/os/OsLayer.h"


namespace zant::tool::detail {

namespace {

std::wstring Candidate(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || LoaderPassesOver(file)) {
        return std::wstring();
    }
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    return zant::os::FromNativePath(error ? file : absolute.lexically_normal());
}

std::wstring InDirectories(const std::vector<std::wstring>& directories, const std::string& name)
{
    for (const std::wstring& directory : directories) {
        std::wstring found = Candidate(zant::os::ToNativePath(directory) / name);
        if (!found.empty()) {
            return found;
        }
    }
    return std::wstring();
}

}  // namespace

ElfSearch::ElfSearch()
{
    const std::wstring libraryPath = zant::os::ReadEnvironmentVariable(L"LD_LIBRARY_PATH");
    if (!libraryPath.empty()) {
        // $ORIGIN in LD_LIBRARY_PATH stands for the executable's directory.
        const std::wstring executable = zant::os::GetExecutablePath();
        const std::wstring origin = zant::os::FromNativePath(zant::os::ToNativePath(executable).parent_path());
        m_libraryPath = ExpandSearchPath(zant::os::ToNativePath(libraryPath).string(), origin, ":;");
    }

    std::string bytes;
    if (!ReadFileBytes("/etc/ld.so.cache", &bytes, nullptr) || !ParseLdCache(bytes, &m_cache)) {
        // Without a cache the loader knows nothing of ld.so.conf; searching its directories is the
        // nearest that a system without ldconfig run would give after installation.
        for (const std::string& directory : ReadLdConf("/etc/ld.so.conf")) {
            m_confDirectories.push_back(zant::os::FromNativePath(directory));
        }
    }

    const std::string multiarch = std::string("/") + LibDirectoryToken();
    for (const std::string& directory : {multiarch, "/usr" + multiarch, std::string("/lib"), std::string("/usr/lib")}) {
        m_defaultDirectories.push_back(zant::os::FromNativePath(directory));
    }
}

std::wstring ElfSearch::Resolve(const std::string& name, const std::vector<const ModuleFacts*>& loaders) const
{
    if (name.empty() || loaders.empty()) {
        return std::wstring();
    }
    const ModuleFacts& needing = *loaders.back();
    const std::string expanded = ExpandTokens(name, zant::os::ToNativePath(needing.origin).string());
    // A name with a slash is a path (relative ones to the current directory), never searched.
    if (expanded.find('/') != std::string::npos) {
        return Candidate(expanded);
    }
    std::wstring found;
    // RPATH of the needing object, then of the object that needed it, and on up, unless the
    // needing object has a RUNPATH.
    if (!needing.hasRunpath) {
        for (auto loader = loaders.rbegin(); loader != loaders.rend() && found.empty(); ++loader) {
            found = InDirectories((*loader)->rpath, expanded);
        }
    }
    if (found.empty()) {
        found = InDirectories(m_libraryPath, expanded);
    }
    if (found.empty()) {
        found = InDirectories(needing.runpath, expanded);
    }
    if (!found.empty() || needing.noDefaultLibraries) {
        return found;
    }
    for (const CacheEntry& entry : m_cache) {
        if (entry.first == expanded) {
            found = Candidate(entry.second);
            if (!found.empty()) {
                return found;
            }
        }
    }
    found = InDirectories(m_confDirectories, expanded);
    return found.empty() ? InDirectories(m_defaultDirectories, expanded) : found;
}

}  // namespace zant::tool::detail
