// The descriptor cache: what the reader made of each descriptor's bytes, kept in one file between
// starts and used again only for a file whose status shows it unchanged. Shared by the manager
// and the zant-addin tool; part of the build only, never installed.
#pragma once

#include "zant/addin/internal/DescriptorRecord.h"
#include "zant/addin/internal/DetailExport.h"
#include "zant/os/OsLayer.h"
#include "zant/os/WholeFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zant::detail {

/// How long before a walk began a descriptor's times must lie for its reading to be kept: a
/// change made after the reading then always shows as another time, whatever the file system's
/// timestamp granularity (FAT's two seconds at the coarsest) or the clock's tick, and a write
/// still under way while the file was read has ended long before. Times within this margin, in
/// the future, or at or before 1980-01-01 (the epoch that reproducible builds and image-based
/// installs pin times to, and FAT's first day) are not trusted: such a file is read every time.
constexpr std::int64_t kCacheTimeMarginNs = 2'000'000'000;
constexpr std::int64_t kCacheEarliestTrustedNs = 315'532'800'000'000'000;  // 1980-01-01 00:00 UTC

/// What the library writes into every cache file's key and what it requires of one it reads: the
/// library's version, a digest of the reader's sources, pugixml's version and the cache format.
const std::string& DescriptorCacheLibraryKey();

/// What became of reading the cache file.
enum class CacheLoad {
    Missing,     // no file: a first start
    Used,        // its descriptors are used where their files are unchanged
    Outdated,    // another library, format or build of the executable wrote it: not used, no warning
    Foreign,     // another executable wrote it (warning 785)
    Damaged,     // short, failing its checksum or malformed: written anew (warning 783)
    NotCache,    // something else is at the path: never written over (warning 789)
    Unreadable,  // it could not be read, or is a link, not a file, another user's: never written
                 // over (warning 781)
};

/// What one session did, for the tool and the tests.
struct DescriptorCacheCounts {
    std::size_t replayed = 0;  // descriptors whose texts came from the cache
    std::size_t read = 0;      // descriptors read from their files while the cache was on
    std::size_t kept = 0;      // of those, complete readings kept for the next start
    std::size_t untrusted = 0;  // complete readings not kept: times too recent, in the future or pinned
    std::size_t writes = 0;     // times the cache file was written
};

/// One process's use of one cache file: read once, consulted by the walks, written again (whole,
/// through a new file and an atomic replace) when what the walks found differs from it. Only the
/// thread inside the manager (or the tool) uses it.
class DescriptorCache {
public:
    /// A session on the cache at `path`, keyed by the executable at `executable` (its path and its
    /// status as it is now). Nothing is read yet.
    DescriptorCache(const std::wstring& path, const std::wstring& executable);
    ~DescriptorCache();
    DescriptorCache(const DescriptorCache&) = delete;
    DescriptorCache& operator=(const DescriptorCache&) = delete;

    /// Reads the file, once. `reason` receives what is wrong with it for Unreadable (the system's
    /// reason or what it is instead of a cache) and the other executable's path for Foreign.
    CacheLoad Load(std::wstring& reason);

    // The walk's hooks (WalkDescriptors, DescriptorReading).

    /// A walk of `root` begins: false when another walk of this session is under way (a walk run
    /// from a warning handler), which then reads without the cache. The walks' roots, in the order
    /// first walked, are part of the key: the walk of the n-th root uses what the n-th walk of the
    /// start that wrote the file kept, only when that walk had the same root.
    bool BeginWalk(const std::wstring& root);
    /// The walk that BeginWalk let begin has ended (also when it was cut short).
    void EndWalk() noexcept;
    /// Whether a walk of this session is under way.
    bool Walking() const noexcept;

    /// For the descriptor at `path`, the file the listing (an os::DirectoryHandle) gave last: when
    /// the cache holds a reading of it and its status now is the status it had then, that
    /// reading's texts go into `record` (cleared first) and the module group's text into
    /// `moduleGroupText`, and true. False otherwise, with `record` untouched.
    bool Replay(void* listing, const std::wstring& path, DescriptorRecord& record, std::wstring& moduleGroupText);
    /// A complete reading of the descriptor at `path` whose file had `status` after its bytes were
    /// read: kept for the next start when its times can be trusted. Never throws.
    void Keep(const std::wstring& path, const os::FileStatus& status, const DescriptorRecord& record,
              const std::wstring& moduleGroupText) noexcept;
    /// A descriptor read from its file that gave no complete reading: nothing is kept for it.
    void Missed() noexcept;

    /// Whether the file needs writing: the walks found something it does not hold.
    bool Changed() const noexcept;
    /// Writes the file whole when Changed. `error` receives the system's reason on failure.
    os::FileReplace Write(std::wstring& error);

    const std::wstring& Path() const noexcept;
    const DescriptorCacheCounts& Counts() const noexcept;
    /// Whether this session has issued a warning of its own (it gives one at most).
    bool& Warned() noexcept;

private:
    bool Begin(const std::wstring& root);

    struct State;
    std::unique_ptr<State> m_state;
};

/// Reads the cache file of a session and issues its warning, if any (781, 783, 785 or 789, as
/// EnableDescriptorCache's).
CacheLoad LoadDescriptorCache(DescriptorCache& cache);

/// Writes the cache file of a session when it changed; a failure is warned about (787, as coming
/// from `function`) unless the session has warned already: a session gives at most one warning
/// of its own. False when it changed and was not written.
bool FlushDescriptorCache(DescriptorCache& cache, const char* function);

/// One descriptor of a cache file as the tool shows it.
struct CachedDescriptor {
    std::wstring path;
    os::FileStatus status;
    DescriptorRecord record;      // the texts as written (no module path resolved, no flag read)
    std::wstring moduleGroupText;
};

/// One walk's part of a cache file.
struct CachedWalk {
    std::wstring root;
    std::vector<CachedDescriptor> descriptors;
};

/// A cache file decoded whole.
struct CacheContents {
    std::uint32_t format = 0;
    std::string libraryKey;
    std::wstring executable;
    os::FileStatus executableStatus;
    std::int64_t written = 0;  // when the start that wrote it began its first walk, ns since 1970
    std::vector<CachedWalk> walks;
};

/// How decoding a cache file's bytes went.
enum class CacheDecode {
    Decoded,
    NotCache,     // it does not start as a cache file does
    OtherFormat,  // a cache of another format
    Damaged,      // short, failing its checksum, or malformed
};

/// Decodes the bytes of a cache file (the tool's "cache show" and "cache verify").
CacheDecode DecodeDescriptorCache(const std::string& bytes, CacheContents& contents);

/// The bytes every cache file starts with: what tells another program's file at its path.
std::string_view DescriptorCacheMagic() noexcept;

/// The bytes of a cache file holding `contents` (a descriptor whose texts UTF-8 cannot carry
/// back is left out): DecodeDescriptorCache's inverse, for the tests and the fuzzers.
std::string EncodeDescriptorCache(const CacheContents& contents);

/// Whether the descriptor at `path` with `status` now would be read from its file by a start
/// that began its walk at `walkStart` (ns since 1970) rather than kept: its times too recent, in
/// the future, or pinned at or before 1980.
bool CacheDistrusts(const os::FileStatus& status, std::int64_t walkStart) noexcept;

/// Now, in ns since 1970, as the cache compares it with files' times.
std::int64_t CacheClock() noexcept;

/// What the manager's session (AddinManager::EnableDescriptorCache) has done so far; zeros while
/// the cache is off. For the tests' hosts.
ZANT_ADDIN_DETAIL_API DescriptorCacheCounts ManagerDescriptorCacheCounts();

}  // namespace zant::detail
