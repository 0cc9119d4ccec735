// The descriptors under configuration directories, as discovery sees them, one entry per file.
#pragma once

#include "DependencyGraph.h"
#include "Directories.h"
#include "WarningLog.h"

#include "zant/addin/AddinManager.h"
#include "zant/addin/internal/DescriptorCache.h"
#include "zant/addin/internal/DescriptorWalk.h"

#include <string>
#include <vector>

namespace zant::tool {

enum class DescriptorStatus { Ok, ModuleMissing, DuplicateId, Unreadable };

/// "ok", "module missing", "duplicate id", "unreadable descriptor".
std::string StatusText(DescriptorStatus status);

struct DescriptorEntry {
    std::wstring path;
    /// How the manager's reader ended on it (the status follows from it and the registration).
    detail::ReadOutcome read = detail::ReadOutcome::Read;
    DescriptorStatus status = DescriptorStatus::Ok;
    /// Why the manager did not accept it: the XML parser's reason with its line and column, the
    /// element rule it breaks, the module missing, the id read first; empty otherwise.
    std::string problem;
    int line = 0;    // of the parse error, 1-based; 0 when it parsed
    int column = 0;
    /// What it says, as the manager's reader read it, every flag read from its text also where
    /// the manager left it unread (a module missing); empty for a document it could not read.
    detail::DescriptorRecord record;
    /// The module path relative to the host's directory.
    std::wstring relativeModulePath;
};

/// What the descriptor cache did for a scan that used one (--cache).
struct ScanCache {
    bool used = false;
    std::wstring path;  // absolute
    detail::CacheLoad load = detail::CacheLoad::Missing;
    detail::DescriptorCacheCounts counts;
    bool writeFailed = false;  // it changed and could not be written (warning 787)
};

struct DirectoryScan {
    std::vector<std::wstring> directories;  // absolute
    std::vector<DescriptorEntry> descriptors;
    /// Every warning discovery gave, in order, from the records the manager's walk made: each
    /// concerns the descriptor being read, or the path or directory it names.
    std::vector<ToolWarning> warnings;
    ScanCache cache;
};

/// Reads every directory (or single descriptor file) with the manager's own walk and reader,
/// module paths resolved against `host`, registering in `manager` what it accepts: one entry
/// per descriptor the manager reads, in its order. Loads nothing. With `cache` (a path), the
/// walks use that descriptor cache as a host that enables it would, keyed by `executable`, and
/// write it anew when they changed it.
DirectoryScan ScanDirectories(AddinManager& manager, const std::wstring& host,
                              const std::vector<std::wstring>& directories, const std::wstring& cache = std::wstring(),
                              const std::wstring& executable = std::wstring());

/// `path` made absolute against the current directory.
std::wstring AbsolutePath(const std::wstring& path);

/// What became of reading a cache file: "used", "missing", "outdated", "another executable's",
/// "damaged", "not a cache", "unreadable".
std::string CacheLoadText(detail::CacheLoad load);

/// The line of a text report that says what the cache did ("descriptor cache ...: ..."), and the
/// same as the member "cache" of a JSON report; nothing without --cache.
void PrintScanCache(const ScanCache& cache, std::ostream& out);
void WriteScanCache(const ScanCache& cache, JsonWriter& json);

/// How many of discovery's warnings concern no descriptor it read: a directory that does not
/// exist or cannot be listed, each a problem (a mistyped path must not pass as a clean tree).
std::size_t UnreadDirectoryWarnings(const DirectoryScan& scan);

/// The dependency graph of every registered add-in.
Graph RegisteredGraph(const AddinManager& manager);

}  // namespace zant::tool
