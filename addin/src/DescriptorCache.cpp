// The descriptor cache: the file's format, its checksum, and a session's use of it by the walks.
#include "zant/addin/internal/DescriptorCache.h"

#include "Warnings.h"
#include "zant/os/Utf8.h"
#include "zant/os/WholeFile.h"
#include "zant/platform/GuidUtils.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>
#include <unordered_map>
#include <utility>

#ifndef ZANT_ADDIN_VERSION
#error "ZANT_ADDIN_VERSION must name the library's version"
#endif
#ifndef ZANT_DESCRIPTOR_READER_DIGEST
#error "ZANT_DESCRIPTOR_READER_DIGEST must name the digest of the reader's sources"
#endif

namespace zant::detail {
namespace {

// The file: a header (magic, format, the payload's length), the payload, and a checksum of
// everything before it. Numbers are in the machine's own order (a cache is this installation's
// alone) and texts in UTF-8, each a 32-bit length and its bytes: half the size of wide text or
// less, which a start reads whole.
constexpr char kMagic[8] = {'Z', 'A', 'D', 'C', 'A', 'C', 'H', 'E'};
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kChecksumBytes = 8;
constexpr std::size_t kStatusBytes = 56;

// The checksum: four lanes of 64-bit words, each step (lane ^ word) * odd, then a shift folded
// in, both invertible, so that any change confined to one lane always changes the result; the
// lanes and the length are then mixed. Fast enough to cost nothing beside reading the file, and
// taken over the pieces of a file as they are written, without gathering them.
class Checksummer {
public:
    void Add(const char* data, std::size_t size) noexcept
    {
        m_size += size;
        if (m_carried != 0) {
            const std::size_t take = std::min(size, sizeof m_carry - m_carried);
            std::memcpy(m_carry + m_carried, data, take);
            m_carried += take;
            data += take;
            size -= take;
            if (m_carried < sizeof m_carry) {
                return;
            }
            Block(m_carry);
            m_carried = 0;
        }
        for (; size >= 32; data += 32, size -= 32) {
            Block(data);
        }
        std::memcpy(m_carry, data, size);
        m_carried = size;
    }

    std::uint64_t Finish() const noexcept
    {
        std::uint64_t lanes[4] = {m_lanes[0], m_lanes[1], m_lanes[2], m_lanes[3]};
        for (std::size_t at = 0, lane = 0; at < m_carried; ++lane) {
            std::uint64_t word = 0;
            const std::size_t take = m_carried - at < 8 ? m_carried - at : 8;
            std::memcpy(&word, m_carry + at, take);
            lanes[lane & 3] = Step(lanes[lane & 3], word ^ (static_cast<std::uint64_t>(take) << 56));
            at += take;
        }
        std::uint64_t result = static_cast<std::uint64_t>(m_size) * kOdd;
        for (const std::uint64_t lane : lanes) {
            result = Step(result, lane);
        }
        return result;
    }

private:
    static constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ULL;

    static std::uint64_t Step(std::uint64_t lane, std::uint64_t word) noexcept
    {
        lane = (lane ^ word) * kOdd;
        return lane ^ (lane >> 29);
    }

    void Block(const char* data) noexcept
    {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, data + 8 * lane, 8);
            m_lanes[lane] = Step(m_lanes[lane], word);
        }
    }

    std::uint64_t m_lanes[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                                0x082EFA98EC4E6C89ULL};
    char m_carry[32] = {};
    std::size_t m_carried = 0;
    std::size_t m_size = 0;
};

std::uint64_t Checksum(const char* data, std::size_t size) noexcept
{
    Checksummer checksum;
    checksum.Add(data, size);
    return checksum.Finish();
}

// Appends the file's parts.
class Writer {
public:
    explicit Writer(std::string& bytes) : m_bytes(bytes) {}
    void U32(std::uint32_t value) { Raw(&value, 4); }
    void U64(std::uint64_t value) { Raw(&value, 8); }
    void I64(std::int64_t value) { Raw(&value, 8); }
    void Raw(const void* data, std::size_t size) { m_bytes.append(static_cast<const char*>(data), size); }
    void Text(std::string_view text)
    {
        U32(static_cast<std::uint32_t>(text.size()));
        Raw(text.data(), text.size());
    }
    void Status(const os::FileStatus& status, std::uint32_t flags = 0)
    {
        U32(static_cast<std::uint32_t>(status.kind));
        U32(flags);
        U64(status.size);
        I64(status.modified);
        I64(status.changed);
        U64(status.device);
        U64(status.fileId);
        U64(status.fileIdHigh);
    }

private:
    std::string& m_bytes;
};

// Reads the file's parts within [at, end); every read says whether it fitted.
class Reader {
public:
    Reader(const std::string& bytes, std::size_t at, std::size_t end) : m_data(bytes.data()), m_at(at), m_end(end) {}
    std::size_t At() const noexcept { return m_at; }
    bool U32(std::uint32_t& value) noexcept { return Raw(&value, 4); }
    bool U64(std::uint64_t& value) noexcept { return Raw(&value, 8); }
    bool I64(std::int64_t& value) noexcept { return Raw(&value, 8); }
    bool Raw(void* out, std::size_t size) noexcept
    {
        if (m_end - m_at < size) {
            return false;
        }
        std::memcpy(out, m_data + m_at, size);
        m_at += size;
        return true;
    }
    bool Skip(std::size_t size) noexcept
    {
        if (m_end - m_at < size) {
            return false;
        }
        m_at += size;
        return true;
    }
    bool Text(std::string_view& text) noexcept
    {
        std::uint32_t size = 0;
        if (!U32(size) || m_end - m_at < size) {
            return false;
        }
        text = std::string_view(m_data + m_at, size);
        m_at += size;
        return true;
    }
    bool Status(os::FileStatus& status) noexcept
    {
        std::uint32_t flags = 0;
        return Status(status, flags);
    }
    bool Status(os::FileStatus& status, std::uint32_t& flags) noexcept
    {
        std::uint32_t kind = 0;
        if (!U32(kind) || !U32(flags) || kind > static_cast<std::uint32_t>(os::PathKind::Other)) {
            return false;
        }
        status.kind = static_cast<os::PathKind>(kind);
        return U64(status.size) && I64(status.modified) && I64(status.changed) && U64(status.device) &&
               U64(status.fileId) && U64(status.fileIdHigh);
    }

private:
    const char* m_data;
    std::size_t m_at;
    std::size_t m_end;
};

// Scratch storage for the texts of one entry after another.
struct TextScratch {
    std::string utf8;
    std::wstring check;
};

// Appends `text` in UTF-8 after its length; false, and nothing appended, when it would not come
// back the same (a lone surrogate, say): such a descriptor is not kept. ASCII, the usual case,
// is copied in one pass.
bool AppendText(std::string& bytes, const wchar_t* text, std::size_t size, TextScratch& scratch)
{
    const std::size_t at = bytes.size();
    const auto length = static_cast<std::uint32_t>(size);
    bytes.resize(at + 4 + size);
    std::memcpy(&bytes[at], &length, 4);
    char* const out = &bytes[at + 4];
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        bits |= static_cast<std::uint32_t>(text[i]);
        out[i] = static_cast<char>(text[i]);
    }
    if (bits < 0x80) {
        return true;
    }
    bytes.resize(at);
    os::AssignToUtf8(scratch.utf8, text, size);
    os::AssignFromUtf8(scratch.check, scratch.utf8.data(), scratch.utf8.size());
    if (scratch.check.size() != size || scratch.check.compare(0, size, text, size) != 0) {
        return false;
    }
    Writer(bytes).Text(scratch.utf8);
    return true;
}

// The status's second word: what else the entry says.
constexpr std::uint32_t kPathAfterRoot = 1;  // its path is what follows the walk's root

// One descriptor's entry: its length, its file's status (whose device and file number find it),
// its path (for the tool; what follows the walk's root when it starts with it), then its fields
// in the order of the table of descriptor fields, each text as written (the module group's text
// too, which is converted again). False, and nothing appended, when a text would not come back
// the same.
bool WriteEntry(std::string& bytes, const std::wstring& root, const std::wstring& path, const os::FileStatus& status,
                const DescriptorRecord& record, const std::wstring& moduleGroupText, TextScratch& scratch)
{
    const std::size_t start = bytes.size();
    Writer out(bytes);
    out.U32(0);  // the entry's length, filled in below
    const bool afterRoot = !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0;
    out.Status(status, afterRoot ? kPathAfterRoot : 0);
    const auto put = [&](const std::wstring& text) { return AppendText(bytes, text.data(), text.size(), scratch); };
    const std::size_t skipped = afterRoot ? root.size() : 0;
    bool exact = AppendText(bytes, path.data() + skipped, path.size() - skipped, scratch);
#define ZANT_DESCRIPTOR_TEXT(element, member, listed, json, heading) exact = exact && put(record.member);
#define ZANT_DESCRIPTOR_GUID(element, member) exact = exact && put(moduleGroupText);
#define ZANT_DESCRIPTOR_MODULE(element, member, path, listed, json, heading) exact = exact && put(record.member);
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) exact = exact && put(record.member);
#define ZANT_DESCRIPTOR_IDS(element, member, item, listed, json, heading) \
    out.U32(static_cast<std::uint32_t>(record.member.size()));            \
    for (const std::wstring& id : record.member) {                        \
        exact = exact && put(id);                                         \
    }
#include "zant/addin/internal/DescriptorFields.inc"
    if (!exact) {
        bytes.resize(start);
        return false;
    }
    const auto length = static_cast<std::uint32_t>(bytes.size() - start);
    std::memcpy(&bytes[start], &length, 4);
    return true;
}

// Reads an entry's fields (after its path) into `record` and `moduleGroupText`, or only checks
// them when `record` is null.
bool ReadFields(Reader& in, DescriptorRecord* record, std::wstring& moduleGroupText)
{
    std::string_view text;
    const auto assign = [&](std::wstring& out) { os::AssignFromUtf8(out, text.data(), text.size()); };
#define ZANT_DESCRIPTOR_TEXT(element, member, listed, json, heading) \
    if (!in.Text(text)) {                                            \
        return false;                                                \
    }                                                                \
    if (record != nullptr) {                                         \
        assign(record->member);                                      \
    }
#define ZANT_DESCRIPTOR_GUID(element, member)                    \
    if (!in.Text(text)) {                                        \
        return false;                                            \
    }                                                            \
    if (record != nullptr) {                                     \
        assign(moduleGroupText);                                 \
        record->member = GuidUtils::FromString(moduleGroupText); \
    }
#define ZANT_DESCRIPTOR_MODULE(element, member, path, listed, json, heading) \
    ZANT_DESCRIPTOR_TEXT(element, member, listed, json, heading)
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) \
    ZANT_DESCRIPTOR_TEXT(element, member, listed, json, heading)
#define ZANT_DESCRIPTOR_IDS(element, member, item, listed, json, heading)                                  \
    {                                                                                                      \
        std::uint32_t count = 0;                                                                           \
        if (!in.U32(count)) {                                                                              \
            return false;                                                                                  \
        }                                                                                                  \
        for (std::uint32_t i = 0; i < count; ++i) {                                                        \
            if (!in.Text(text)) {                                                                          \
                return false;                                                                              \
            }                                                                                              \
            if (record != nullptr) {                                                                       \
                /* Written in the set's order: each goes in at the end. */                                 \
                record->member.emplace_hint(record->member.end(), os::FromUtf8(text.data(), text.size())); \
            }                                                                                              \
        }                                                                                                  \
    }
#include "zant/addin/internal/DescriptorFields.inc"
    return true;
}

// A file's device and number: what finds its entry. Whatever path leads to the file, the same
// bytes are there while its status is the same.
struct FileKey {
    std::uint64_t device;
    std::uint64_t fileId;
    std::uint64_t fileIdHigh;
    bool operator==(const FileKey& other) const noexcept
    {
        return device == other.device && fileId == other.fileId && fileIdHigh == other.fileIdHigh;
    }
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const noexcept
    {
        return static_cast<std::size_t>(((key.fileId ^ key.fileIdHigh) * 0x9E3779B97F4A7C15ULL) ^ key.device);
    }
};

// One walk's part of the file: its root, and its entries' bytes in [begin, end).
struct FileWalk {
    std::size_t headerBegin = 0;  // where its root's text starts
    std::string_view root;        // UTF-8
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint32_t count = 0;
    // Entries by their file's key, made when a walk first meets one out of the file's order.
    std::unordered_map<FileKey, std::size_t, FileKeyHash> byFile;
    bool indexed = false;
};

// An entry's file key, where it lies in the entry (after its length and its status's kind).
FileKey KeyAt(const std::string& file, std::size_t entry) noexcept
{
    FileKey key{};
    std::memcpy(&key.device, file.data() + entry + 4 + 32, 8);
    std::memcpy(&key.fileId, file.data() + entry + 4 + 40, 8);
    std::memcpy(&key.fileIdHigh, file.data() + entry + 4 + 48, 8);
    return key;
}

// The header and payload of a file as far as the key goes; `walks` gets every walk checked
// through to its last entry.
struct FileHeader {
    std::uint32_t format = 0;
    std::string_view libraryKey;
    std::string_view executable;  // UTF-8
    os::FileStatus executableStatus;
    std::int64_t written = 0;
};

CacheDecode Parse(const std::string& bytes, FileHeader& key, std::vector<FileWalk>& walks)
{
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return bytes.size() < sizeof kMagic && std::memcmp(bytes.data(), kMagic, bytes.size()) == 0
                   ? CacheDecode::Damaged
                   : CacheDecode::NotCache;
    }
    Reader header(bytes, sizeof kMagic, bytes.size());
    std::uint32_t reserved = 0;
    std::uint64_t payload = 0;
    if (!header.U32(key.format) || !header.U32(reserved)) {
        return CacheDecode::Damaged;
    }
    if (key.format != kFormat) {
        return CacheDecode::OtherFormat;
    }
    if (!header.U64(payload) || bytes.size() < kHeaderBytes + kChecksumBytes ||
        bytes.size() - kHeaderBytes - kChecksumBytes != payload) {
        return CacheDecode::Damaged;
    }
    const std::size_t end = kHeaderBytes + static_cast<std::size_t>(payload);
    std::uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + end, kChecksumBytes);
    if (Checksum(bytes.data(), end) != stored) {
        return CacheDecode::Damaged;
    }
    Reader in(bytes, kHeaderBytes, end);
    std::uint32_t walkCount = 0;
    if (!in.Text(key.libraryKey) || !in.Text(key.executable) || !in.Status(key.executableStatus) ||
        !in.I64(key.written) || !in.U32(walkCount)) {
        return CacheDecode::Damaged;
    }
    std::wstring scratch;
    for (std::uint32_t w = 0; w < walkCount; ++w) {
        FileWalk walk;
        walk.headerBegin = in.At();
        std::uint64_t entryBytes = 0;
        if (!in.Text(walk.root) || !in.U32(walk.count) || !in.U32(reserved) || !in.U64(entryBytes) ||
            entryBytes > end - in.At()) {
            return CacheDecode::Damaged;
        }
        walk.begin = in.At();
        walk.end = walk.begin + static_cast<std::size_t>(entryBytes);
        // Every entry checked now, so that a walk can take one without asking again whether it fits.
        std::size_t at = walk.begin;
        for (std::uint32_t e = 0; e < walk.count; ++e) {
            std::uint32_t length = 0;
            Reader entry(bytes, at, walk.end);
            os::FileStatus status;
            std::string_view path;
            if (!entry.U32(length) || length > walk.end - at || length < 4 + kStatusBytes) {
                return CacheDecode::Damaged;
            }
            Reader fields(bytes, at + 4, at + length);
            if (!fields.Status(status) || !fields.Text(path) || !ReadFields(fields, nullptr, scratch) ||
                fields.At() != at + length) {
                return CacheDecode::Damaged;
            }
            at += length;
        }
        if (at != walk.end || !in.Skip(static_cast<std::size_t>(entryBytes))) {
            return CacheDecode::Damaged;
        }
        walks.push_back(std::move(walk));
    }
    return in.At() == end ? CacheDecode::Decoded : CacheDecode::Damaged;
}

// What the reason of an unusable file says when the system gives none.
std::wstring OwnFileReason(os::OwnFileRead read, const std::wstring& error)
{
    switch (read) {
    case os::OwnFileRead::Link: return L"a symbolic link";
    case os::OwnFileRead::NotFile: return L"not a regular file";
    case os::OwnFileRead::NotOwned: return L"another user's file, or one that others may write";
    default: return error;
    }
}

// The file's header and the key at the start of its payload; the walks follow (EndFile then puts
// the payload's length and the checksum).
void BeginFile(std::string& bytes, const std::string& libraryKey, const std::wstring& executable,
               const os::FileStatus& executableStatus, std::int64_t written, std::size_t walkCount)
{
    Writer out(bytes);
    out.Raw(kMagic, sizeof kMagic);
    out.U32(kFormat);
    out.U32(0);
    out.U64(0);  // the payload's length, filled in by EndFile
    out.Text(libraryKey);
    out.Text(os::ToUtf8(executable));
    out.Status(executableStatus);
    out.I64(written);
    out.U32(static_cast<std::uint32_t>(walkCount));
}

// A walk's header: its root, its count of entries and their length in bytes.
void WriteWalkHeader(std::string& bytes, const std::wstring& root, std::uint32_t count, std::uint64_t entryBytes)
{
    Writer out(bytes);
    out.Text(os::ToUtf8(root));
    out.U32(count);
    out.U32(0);
    out.U64(entryBytes);
}

void EndFile(std::string& bytes)
{
    const std::uint64_t payload = bytes.size() - kHeaderBytes;
    std::memcpy(&bytes[16], &payload, 8);
    Writer(bytes).U64(Checksum(bytes.data(), bytes.size()));
}

#define ZANT_STRINGIZE_TEXT(text) #text
#define ZANT_STRINGIZE(text) ZANT_STRINGIZE_TEXT(text)

}  // namespace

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
    const os::OwnFileRead read = os::ReadOwnFile(state.path, bytes, &error);
    if (read == os::OwnFileRead::Missing) {
        return CacheLoad::Missing;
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

CacheDecode DecodeDescriptorCache(const std::string& bytes, CacheContents& contents)
{
    FileHeader key;
    std::vector<FileWalk> walks;
    const CacheDecode decoded = Parse(bytes, key, walks);
    contents.format = key.format;
    if (decoded != CacheDecode::Decoded) {
        return decoded;
    }
    contents.libraryKey.assign(key.libraryKey.data(), key.libraryKey.size());
    contents.executable = os::FromUtf8(key.executable.data(), key.executable.size());
    contents.executableStatus = key.executableStatus;
    contents.written = key.written;
    contents.walks.clear();
    for (const FileWalk& walk : walks) {
        CachedWalk shown;
        shown.root = os::FromUtf8(walk.root.data(), walk.root.size());
        for (std::size_t at = walk.begin; at < walk.end;) {
            std::uint32_t length = 0;
            std::memcpy(&length, bytes.data() + at, 4);
            Reader in(bytes, at + 4, at + length);
            CachedDescriptor descriptor;
            std::string_view path;
            std::uint32_t flags = 0;
            in.Status(descriptor.status, flags);
            in.Text(path);
            descriptor.path = ((flags & kPathAfterRoot) != 0 ? shown.root : std::wstring()) +
                              os::FromUtf8(path.data(), path.size());
            ReadFields(in, &descriptor.record, descriptor.moduleGroupText);
            shown.descriptors.push_back(std::move(descriptor));
            at += length;
        }
        contents.walks.push_back(std::move(shown));
    }
    return CacheDecode::Decoded;
}

std::string EncodeDescriptorCache(const CacheContents& contents)
{
    std::string bytes;
    BeginFile(bytes, contents.libraryKey, contents.executable, contents.executableStatus, contents.written,
              contents.walks.size());
    for (const CachedWalk& walk : contents.walks) {
        std::string entries;
        std::uint32_t count = 0;
        TextScratch scratch;
        for (const CachedDescriptor& descriptor : walk.descriptors) {
            count += WriteEntry(entries, walk.root, descriptor.path, descriptor.status, descriptor.record,
                                descriptor.moduleGroupText, scratch)
                         ? 1
                         : 0;
        }
        WriteWalkHeader(bytes, walk.root, count, entries.size());
        bytes += entries;
    }
    EndFile(bytes);
    return bytes;
}

}  // namespace zant::detail
