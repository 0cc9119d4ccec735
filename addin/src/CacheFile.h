// The descriptor cache's file: its format, its checksum, and the reading and writing of its
// parts, shared by a session's use of the file and by the tool's view of it.
#pragma once

#include "zant/addin/internal/DescriptorCache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zant::detail::cachefile {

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

// The status's second word: what else the entry says.
constexpr std::uint32_t kPathAfterRoot = 1;  // its path is what follows the walk's root

// One descriptor's entry: its length, its file's status (whose device and file number find it),
// its path (for the tool; what follows the walk's root when it starts with it), then its fields
// in the order of the table of descriptor fields, each text as written (the module group's text
// too, which is converted again). False, and nothing appended, when a text would not come back
// the same.
bool WriteEntry(std::string& bytes, const std::wstring& root, const std::wstring& path, const os::FileStatus& status,
                const DescriptorRecord& record, const std::wstring& moduleGroupText, TextScratch& scratch);

// Reads an entry's fields (after its path) into `record` and `moduleGroupText`, or only checks
// them when `record` is null.
bool ReadFields(Reader& in, DescriptorRecord* record, std::wstring& moduleGroupText);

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
inline FileKey KeyAt(const std::string& file, std::size_t entry) noexcept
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

// Checks the whole file: its header, its checksum, the key and every walk's entries.
CacheDecode Parse(const std::string& bytes, FileHeader& key, std::vector<FileWalk>& walks);

// What the reason of an unusable file says when the system gives none.
std::wstring OwnFileReason(os::OwnFileRead read, const std::wstring& error);

// The file's header and the key at the start of its payload; the walks follow (EndFile then puts
// the payload's length and the checksum).
void BeginFile(std::string& bytes, const std::string& libraryKey, const std::wstring& executable,
               const os::FileStatus& executableStatus, std::int64_t written, std::size_t walkCount);

// A walk's header: its root, its count of entries and their length in bytes.
void WriteWalkHeader(std::string& bytes, const std::wstring& root, std::uint32_t count, std::uint64_t entryBytes);

// Puts the payload's length and the checksum.
void EndFile(std::string& bytes);

}  // namespace zant::detail::cachefile
