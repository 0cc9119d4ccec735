// Where the ELF dynamic loader finds a needed library: the order of glibc's loader.
#include "ElfSearch.h"

#include "ElfReader.h"
#include "ModuleBytes.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/internal/Environment.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <filesystem>

namespace zant::tool::detail {

std::vector<std::string> HwcapsSubdirectories()
{
    std::vector<std::string> subdirectories;
#if defined(__x86_64__)
    // The x86-64 micro-architecture levels, by the features each adds that the compiler can ask
    // about; glibc's own test also asks for a few more that every such processor has.
    __builtin_cpu_init();
    const bool v2 = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("sse3") &&
                    __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
                    __builtin_cpu_supports("sse4.2");
    const bool v3 = v2 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
    const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512vl");
    if (v4) {
        subdirectories.push_back("glibc-hwcaps/x86-64-v4");
    }
    if (v3) {
        subdirectories.push_back("glibc-hwcaps/x86-64-v3");
    }
    if (v2) {
        subdirectories.push_back("glibc-hwcaps/x86-64-v2");
    }
#endif
    return subdirectories;
}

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

// Every directory of a search is searched with the hwcaps subdirectories this processor supports
// first, best first, then itself.
std::wstring InDirectories(const std::vector<std::wstring>& directories, const std::string& name)
{
    static const std::vector<std::string> subdirectories = HwcapsSubdirectories();
    for (const std::wstring& directory : directories) {
        const std::filesystem::path base = zant::os::ToNativePath(directory);
        for (const std::string& subdirectory : subdirectories) {
            std::wstring found = Candidate(base / subdirectory / name);
            if (!found.empty()) {
                return found;
            }
        }
        std::wstring found = Candidate(base / name);
        if (!found.empty()) {
            return found;
        }
    }
    return std::wstring();
}

// A cache entry for a library in a hwcaps subdirectory this processor does not support: the
// loader passes over it.
bool UnsupportedHwcaps(const std::string& file)
{
    static const std::vector<std::string> subdirectories = HwcapsSubdirectories();
    const std::size_t at = file.find("/glibc-hwcaps/");
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t end = file.find('/', at + 14);
    const std::string subdirectory = file.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    return std::find(subdirectories.begin(), subdirectories.end(), subdirectory) == subdirectories.end();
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

    // The cache is read through the same bounded reader as the modules.
    std::unique_ptr<ModuleBytes> cache;
    std::string bytes;
    if (!ModuleBytes::Open("/etc/ld.so.cache", &cache, nullptr) ||
        cache->Size() > std::numeric_limits<std::size_t>::max() ||
        !cache->Read(0, static_cast<std::size_t>(cache->Size()), &bytes) || !ParseLdCache(bytes, &m_cache)) {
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
        if (entry.first == expanded && !UnsupportedHwcaps(entry.second)) {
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
