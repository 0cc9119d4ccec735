// Encoding and decoding the crash guard journal's record.
#include "zant/addin/internal/JournalRecord.h"

#include "zant/os/Utf8.h"

#include <cstdint>

namespace zant::detail {
namespace {

constexpr char kMagic[8] = {'Z', 'A', 'N', 'T', 'J', 'R', 'N', '1'};
constexpr std::size_t kHeader = kJournalRecordHead;  // magic, step, id length, name length, checksum

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::uint32_t GetU32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// FNV-1a over the step, the two lengths and the texts: a record cut short or overwritten in part
// does not read back as another add-in.
std::uint32_t Checksum(const std::string& bytes, std::size_t textEnd)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 8; i < textEnd; ++i) {
        if (i >= 20 && i < kHeader) {
            continue;  // the checksum's own field
        }
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    }
    return hash;
}

}  // namespace

const std::string& JournalHeader()
{
    static const std::string header(kMagic, sizeof kMagic);
    return header;
}

// The id is never cut: a host passes over the id it reads back, which must be the add-in's own.
std::string EncodeJournalRecord(const AddinGuardRecord& record)
{
    const std::string id = os::ToUtf8(record.id);
    const std::string name = os::ToUtf8(record.name);
    const std::size_t textEnd = kHeader + id.size() + name.size();
    std::string bytes(((textEnd + kJournalBlock - 1) / kJournalBlock) * kJournalBlock, '\0');
    bytes.replace(0, sizeof kMagic, kMagic, sizeof kMagic);
    PutU32(bytes, 8, static_cast<std::uint32_t>(record.step));
    PutU32(bytes, 12, static_cast<std::uint32_t>(id.size()));
    PutU32(bytes, 16, static_cast<std::uint32_t>(name.size()));
    bytes.replace(kHeader, id.size(), id);
    bytes.replace(kHeader + id.size(), name.size(), name);
    PutU32(bytes, 20, Checksum(bytes, textEnd));
    return bytes;
}

std::size_t JournalRecordSize(const std::string& bytes)
{
    if (bytes.size() < kHeader || bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) {
        return 0;
    }
    return kHeader + static_cast<std::size_t>(GetU32(bytes, 12)) + static_cast<std::size_t>(GetU32(bytes, 16));
}

bool DecodeJournalRecord(const std::string& bytes, AddinGuardRecord& record)
{
    if (bytes.size() < kHeader || bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) {
        return false;
    }
    const std::uint32_t step = GetU32(bytes, 8);
    const std::uint64_t idSize = GetU32(bytes, 12);
    const std::uint64_t nameSize = GetU32(bytes, 16);
    // Bounded by the bytes that are there, never by what the lengths claim.
    if (step > static_cast<std::uint32_t>(AddinGuardStep::FreeModule) || idSize > bytes.size() - kHeader ||
        nameSize > bytes.size() - kHeader - idSize) {
        return false;
    }
    const std::size_t textEnd = kHeader + static_cast<std::size_t>(idSize + nameSize);
    if (GetU32(bytes, 20) != Checksum(bytes, textEnd)) {
        return false;
    }
    record.step = static_cast<AddinGuardStep>(step);
    record.id = os::FromUtf8(bytes.data() + kHeader, static_cast<std::size_t>(idSize));
    record.name = os::FromUtf8(bytes.data() + kHeader + idSize, static_cast<std::size_t>(nameSize));
    return true;
}

}  // namespace zant::detail
