// Where the ELF dynamic loader finds a needed library.
#pragma once

#include "LdCache.h"
#include "ModuleFacts.h"

#include <string>
#include <vector>

namespace zant::tool::detail {

/// The glibc-hwcaps subdirectories ("glibc-hwcaps/x86-64-v3") that the loader searches in every
/// directory before the directory itself on this processor, best first; empty where glibc has none.
std::vector<std::string> HwcapsSubdirectories();

/// The loader's search, with its configuration read once: LD_LIBRARY_PATH, the cache (or, when
/// there is none, the directories of ld.so.conf) and the default directories.
class ElfSearch {
public:
    ElfSearch();

    /// The file the loader opens for `name` needed by loaders.back() (the module first, each
    /// object needed by the one before it); empty when none.
    std::wstring Resolve(const std::string& name, const std::vector<const ModuleFacts*>& loaders) const;

private:
    std::vector<std::wstring> m_libraryPath;    // LD_LIBRARY_PATH
    std::vector<CacheEntry> m_cache;            // /etc/ld.so.cache
    std::vector<std::wstring> m_confDirectories; // only when the cache is unreadable
    std::vector<std::wstring> m_defaultDirectories;
};

}  // namespace zant::tool::detail
