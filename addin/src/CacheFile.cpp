// The descriptor cache's file: how its parts are written and read back.
#include "CacheFile.h"

#include "zant/os/Utf8.h"
#include "zant/platform/GuidUtils.h"

namespace zant::detail {
namespace cachefile {
namespace {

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

}  // namespace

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

std::wstring OwnFileReason(os::OwnFileRead read, const std::wstring& error)
{
    switch (read) {
    case os::OwnFileRead::Link: return L"a symbolic link";
    case os::OwnFileRead::NotFile: return L"not a regular file";
    case os::OwnFileRead::NotOwned: return L"another user's file, or one that others may write";
    default: return error;
    }
}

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

}  // namespace cachefile

using namespace cachefile;

std::string_view DescriptorCacheMagic() noexcept
{
    return std::string_view(kMagic, sizeof kMagic);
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
