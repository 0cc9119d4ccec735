// The descriptor cache: a session's use of its file by the walks (the file itself: CacheFile.h).
#include "zant/addin/internal/DescriptorCache.h"

#include "CacheFile.h"
#include "Warnings.h"
#include "zant/os/Utf8.h"
#include "zant/os/WholeFile.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>
#include <utility>

#ifndef ZANT_ADDIN_VERSION
#error "ZANT_ADDIN_VERSION must name the library's version"
#endif
#ifndef ZANT_DESCRIPTOR_READER_DIGEST
#error "ZANT_DESCRIPTOR_READER_DIGEST must name the digest of the reader's sources"
#endif

namespace zant::detail {
using namespace cachefile;

#define ZANT_STRINGIZE_TEXT(text) #text
#define ZANT_STRINGIZE(text) ZANT_STRINGIZE_TEXT(text)

const std::string& DescriptorCacheLibraryKey()
{
    static const std::string key = "ZantAddin " ZANT_ADDIN_VERSION ", reader " ZANT_DESCRIPTOR_READER_DIGEST
                                   ", pugixml " ZANT_STRINGIZE(PUGIXML_VERSION);
    return key;
}

std::int64_t CacheClock() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool CacheDistrusts(const os::FileStatus& status, std::int64_t walkStart) noexcept
{
    const std::int64_t latest = walkStart - kCacheTimeMarginNs;
    // Whole seconds in both times: a file system that keeps no finer times (FAT, HFS+, most
    // read-only images) or a time pinned by a build, which a later build pins again alike.
    const bool wholeSeconds = status.modified % 1000000000 == 0 && status.changed % 1000000000 == 0;
    return status.kind != os::PathKind::File || wholeSeconds || status.modified <= kCacheEarliestTrustedNs ||
           status.changed <= kCacheEarliestTrustedNs || status.modified >= latest || status.changed >= latest;
}

// A session's state: the file as read, the walks of this process, and what they kept.
struct DescriptorCache::State {
    std::wstring path;
    std::wstring executable;
    os::FileStatus executableStatus;
    bool executableKnown = false;
    bool warned = false;
    bool writable = true;  // false when the path holds something that is not to be written over

    std::string file;             // the cache file's bytes, when it is used
    std::vector<FileWalk> fileWalks;  // its walks, in order

    // One walk of this process, in the order roots were first walked: what the file will hold
    // for it, as pieces of the file read and of `fresh`, in the walk's order.
    struct Piece {
        bool fresh;
        std::size_t offset;
        std::size_t bytes;
    };
    struct Walk {
        std::wstring root;
        FileWalk* source = nullptr;  // the file's walk at the same position with the same root
        std::vector<Piece> pieces;
        std::uint32_t count = 0;
    };
    std::vector<Walk> walks;
    std::string fresh;  // entries read from their files in this process
    TextScratch scratch;
    // A walk's root that differed from the file's at its position: the file's later walks are
    // not written again.
    bool diverged = false;
    bool changed = false;

    Walk* current = nullptr;
    std::size_t cursor = 0;  // where the current walk expects its next entry in the file
    std::int64_t walkStart = 0;
    std::int64_t firstWalkStart = 0;
    DescriptorCacheCounts counts;

    void Append(bool isFresh, std::size_t offset, std::size_t bytes)
    {
        Walk& walk = *current;
        if (!walk.pieces.empty()) {
            Piece& last = walk.pieces.back();
            if (last.fresh == isFresh && last.offset + last.bytes == offset) {
                last.bytes += bytes;
                ++walk.count;
                return;
            }
        }
        walk.pieces.push_back(Piece{isFresh, offset, bytes});
        ++walk.count;
    }

    // The offset of the file's entry for the file `key` in the current walk's part of it, or npos.
    std::size_t Find(const FileKey& key);
};

std::size_t DescriptorCache::State::Find(const FileKey& key)
{
    FileWalk& source = *current->source;
    // The walk meets the files in the order the last one did while nothing changed.
    if (cursor < source.end && KeyAt(file, cursor) == key) {
        return cursor;
    }
    if (!source.indexed) {
        source.indexed = true;
        source.byFile.reserve(source.count);
        for (std::size_t at = source.begin; at < source.end;) {
            std::uint32_t length = 0;
            std::memcpy(&length, file.data() + at, 4);
            source.byFile.emplace(KeyAt(file, at), at);
            at += length;
        }
    }
    const auto found = source.byFile.find(key);
    return found == source.byFile.end() ? std::wstring::npos : found->second;
}

DescriptorCache::DescriptorCache(const std::wstring& path, const std::wstring& executable) : m_state(new State)
{
    m_state->path = path;
    m_state->executable = executable;
}

DescriptorCache::~DescriptorCache() = default;

CacheLoad DescriptorCache::Load(std::wstring& reason)
{
    State& state = *m_state;
    // Without the executable's status the key cannot be told: such a session neither uses nor
    // writes a cache.
    state.executableKnown = !state.executable.empty() && os::QueryFileStatus(state.executable, state.executableStatus);
    std::string bytes;
    std::wstring error;
    os::OwnFileRead read = os::OwnFileRead::Failed;
    try {
        // Another program's file at a mistyped path is known by its first bytes, however large.
        read = os::ReadOwnFile(state.path, bytes, &error, DescriptorCacheMagic());
    } catch (const std::bad_alloc&) {
        error = L"too large to be read into memory";
    }
    if (read == os::OwnFileRead::Missing) {
        return CacheLoad::Missing;
    }
    if (read == os::OwnFileRead::Unexpected) {
        state.writable = false;
        return CacheLoad::NotCache;
    }
    // What is there and is not a cache of this user's is left alone: a wrong path must not cost
    // the host another program's file, and a link or another user's file is someone's choice.
    if (read != os::OwnFileRead::Read) {
        state.writable = false;
        reason = OwnFileReason(read, error);
        return CacheLoad::Unreadable;
    }
    FileHeader key;
    std::vector<FileWalk> walks;
    switch (Parse(bytes, key, walks)) {
    case CacheDecode::Decoded: break;
    case CacheDecode::OtherFormat: return CacheLoad::Outdated;
    case CacheDecode::NotCache: state.writable = false; return CacheLoad::NotCache;
    case CacheDecode::Damaged: return CacheLoad::Damaged;
    }
    if (key.executable != os::ToUtf8(state.executable)) {
        reason = os::FromUtf8(key.executable.data(), key.executable.size());
        return CacheLoad::Foreign;
    }
    if (!state.executableKnown || key.libraryKey != DescriptorCacheLibraryKey() ||
        key.executableStatus != state.executableStatus) {
        return CacheLoad::Outdated;
    }
    // The walks' views point into the bytes, whose storage moves along with them.
    state.file.swap(bytes);
    state.fileWalks.swap(walks);
    return CacheLoad::Used;
}

bool DescriptorCache::BeginWalk(const std::wstring& root)
{
    try {
        return Begin(root);
    } catch (const std::bad_alloc&) {
        return false;  // no memory to note the walk: it reads every file, as without a cache
    }
}

bool DescriptorCache::Begin(const std::wstring& root)
{
    State& state = *m_state;
    if (state.current != nullptr || !state.executableKnown) {
        return false;
    }
    std::size_t position = 0;
    while (position < state.walks.size() && state.walks[position].root != root) {
        ++position;
    }
    if (position == state.walks.size()) {
        State::Walk walk;
        walk.root = root;
        if (!state.diverged && position < state.fileWalks.size() && state.fileWalks[position].root == os::ToUtf8(root)) {
            walk.source = &state.fileWalks[position];
        } else {
            // A root the file does not have at this position: the file's walks from here on are
            // another start's, and this walk is new to it.
            state.diverged = true;
            state.changed = true;
        }
        state.walks.push_back(std::move(walk));
    } else {
        // The same root again in this process: what the walk finds now replaces what it found.
        state.walks[position].pieces.clear();
        state.walks[position].count = 0;
        state.changed = true;
    }
    state.current = &state.walks[position];
    state.cursor = state.current->source != nullptr ? state.current->source->begin : 0;
    // The time every reading of this walk is measured against: a change to a file after it was
    // read has a later time than this.
    state.walkStart = CacheClock();
    if (state.firstWalkStart == 0) {
        state.firstWalkStart = state.walkStart;
    }
    return true;
}

void DescriptorCache::EndWalk() noexcept
{
    State& state = *m_state;
    State::Walk* const walk = state.current;
    if (walk == nullptr) {
        return;
    }
    state.current = nullptr;
    // Changed when the walk read and kept something new, or met the file's entries out of the
    // file's order (written again, the next walk meets them in order). Entries it did not take
    // (files changed or gone) are no reason to write: they can never match again, since a
    // file's change time never goes back, and they go with the next write.
    bool ordered = true;
    std::size_t next = 0;
    for (const State::Piece& piece : walk->pieces) {
        if (piece.fresh || piece.offset < next) {
            ordered = false;
            break;
        }
        next = piece.offset + piece.bytes;
    }
    if (!ordered) {
        state.changed = true;
    }
}

bool DescriptorCache::Walking() const noexcept
{
    return m_state->current != nullptr;
}

bool DescriptorCache::Replay(void* listing, const std::wstring& path, DescriptorRecord& record,
                             std::wstring& moduleGroupText)
{
    (void)path;  // the file's device and number find it, whatever the path to it
    State& state = *m_state;
    if (state.current == nullptr || state.current->source == nullptr || state.current->source->count == 0) {
        return false;
    }
    os::FileStatus now;
    if (!os::ListedFileStatus(static_cast<os::DirectoryHandle>(listing), now)) {
        return false;
    }
    std::size_t offset = std::wstring::npos;
    try {
        offset = state.Find(FileKey{now.device, now.fileId, now.fileIdHigh});
    } catch (const std::bad_alloc&) {
        return false;  // no memory for the index: read from the file, as without a cache
    }
    if (offset == std::wstring::npos) {
        return false;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, state.file.data() + offset, 4);
    // Past this entry whatever comes of it, so that the next file is looked for where it follows.
    state.cursor = offset + length;
    Reader in(state.file, offset + 4, offset + length);
    os::FileStatus kept;
    std::string_view keptPath;
    if (!in.Status(kept) || now != kept || !in.Text(keptPath)) {
        return false;
    }
    record.Clear();
    if (!ReadFields(in, &record, moduleGroupText)) {
        record.Clear();
        return false;
    }
    state.Append(false, offset, length);
    ++state.counts.replayed;
    return true;
}

void DescriptorCache::Keep(const std::wstring& path, const os::FileStatus& status, const DescriptorRecord& record,
                           const std::wstring& moduleGroupText) noexcept
{
    State& state = *m_state;
    if (state.current == nullptr) {
        return;
    }
    ++state.counts.read;
    if (CacheDistrusts(status, state.walkStart)) {
        ++state.counts.untrusted;
        return;
    }
    const std::size_t offset = state.fresh.size();
    try {
        if (state.fresh.capacity() == 0) {
            // About as much as the file held, to grow it seldom.
            state.fresh.reserve(std::max<std::size_t>(state.file.size(), 64 * 1024));
        }
        if (!WriteEntry(state.fresh, state.current->root, path, status, record, moduleGroupText, state.scratch)) {
            ++state.counts.untrusted;  // a text UTF-8 cannot carry back: read every time
            return;
        }
        state.Append(true, offset, state.fresh.size() - offset);
        ++state.counts.kept;
    } catch (const std::bad_alloc&) {
        state.fresh.resize(offset);  // not kept: the next start reads it from its file
    }
}

void DescriptorCache::Missed() noexcept
{
    if (m_state->current != nullptr) {
        ++m_state->counts.read;
    }
}

bool DescriptorCache::Changed() const noexcept
{
    return m_state->changed && m_state->executableKnown && m_state->writable;
}

os::FileReplace DescriptorCache::Write(std::wstring& error)
{
    State& state = *m_state;
    if (!Changed()) {
        return os::FileReplace::Replaced;
    }
    // Written from its pieces where they lie: the header and the walks' headers made here, the
    // entries kept from the file read and those read now, with the checksum taken as they go.
    std::string head;
    std::vector<std::string> walkHeads;
    std::vector<std::string_view> pieces;
    char checksum[kChecksumBytes];
    try {
        // The file's walks past this process's are another start's, kept for it unless a root
        // of this process's differed from the file's.
        const std::size_t kept =
            state.diverged || state.fileWalks.size() <= state.walks.size() ? 0 : state.fileWalks.size() - state.walks.size();
        BeginFile(head, DescriptorCacheLibraryKey(), state.executable, state.executableStatus, state.firstWalkStart,
                  state.walks.size() + kept);
        walkHeads.resize(state.walks.size());
        std::size_t pieceCount = 2 + state.walks.size() + kept;
        for (const State::Walk& walk : state.walks) {
            pieceCount += walk.pieces.size();
        }
        pieces.reserve(pieceCount);
        pieces.push_back(head);
        for (std::size_t w = 0; w < state.walks.size(); ++w) {
            const State::Walk& walk = state.walks[w];
            std::uint64_t entryBytes = 0;
            for (const State::Piece& piece : walk.pieces) {
                entryBytes += piece.bytes;
            }
            WriteWalkHeader(walkHeads[w], walk.root, walk.count, entryBytes);
            pieces.push_back(walkHeads[w]);
            for (const State::Piece& piece : walk.pieces) {
                pieces.emplace_back((piece.fresh ? state.fresh : state.file).data() + piece.offset, piece.bytes);
            }
        }
        for (std::size_t w = state.fileWalks.size() - kept; w < state.fileWalks.size(); ++w) {
            const FileWalk& walk = state.fileWalks[w];
            pieces.emplace_back(state.file.data() + walk.headerBegin, walk.end - walk.headerBegin);
        }
        std::uint64_t payload = 0;
        for (const std::string_view piece : pieces) {
            payload += piece.size();
        }
        payload -= kHeaderBytes;
        std::memcpy(&head[16], &payload, 8);
        Checksummer sum;
        for (const std::string_view piece : pieces) {
            sum.Add(piece.data(), piece.size());
        }
        const std::uint64_t value = sum.Finish();
        std::memcpy(checksum, &value, kChecksumBytes);
        pieces.emplace_back(checksum, kChecksumBytes);
    } catch (const std::bad_alloc&) {
        error = L"out of memory";
        return os::FileReplace::Failed;
    }
    const os::FileReplace replaced = os::ReplaceFileContents(state.path, pieces, &error);
    if (replaced == os::FileReplace::Replaced) {
        state.changed = false;
        ++state.counts.writes;
    }
    return replaced;
}

const std::wstring& DescriptorCache::Path() const noexcept
{
    return m_state->path;
}

const DescriptorCacheCounts& DescriptorCache::Counts() const noexcept
{
    return m_state->counts;
}

bool& DescriptorCache::Warned() noexcept
{
    return m_state->warned;
}

CacheLoad LoadDescriptorCache(DescriptorCache& cache)
{
    std::wstring reason;
    const CacheLoad load = cache.Load(reason);
    switch (load) {
    case CacheLoad::Unreadable: Warn(warnings::Warning::DescriptorCacheUnreadable, {cache.Path(), reason}); break;
    case CacheLoad::Damaged: Warn(warnings::Warning::DescriptorCacheDamaged, {cache.Path()}); break;
    case CacheLoad::Foreign: Warn(warnings::Warning::DescriptorCacheForeign, {cache.Path(), reason}); break;
    case CacheLoad::NotCache: Warn(warnings::Warning::DescriptorCacheNotCache, {cache.Path()}); break;
    case CacheLoad::Missing:
    case CacheLoad::Used:
    case CacheLoad::Outdated: return load;
    }
    cache.Warned() = true;
    return load;
}

bool FlushDescriptorCache(DescriptorCache& cache, const char* function)
{
    if (cache.Walking() || !cache.Changed()) {
        return true;
    }
    std::wstring error;
    if (cache.Write(error) == os::FileReplace::Replaced) {
        return true;
    }
    if (!cache.Warned()) {
        cache.Warned() = true;
        Warn(warnings::Warning::DescriptorCacheNotWritten, function, {cache.Path(), error});
    }
    return false;
}

}  // namespace zant::detail
