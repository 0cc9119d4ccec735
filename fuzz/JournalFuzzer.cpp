// libFuzzer target of the crash guard journal's reader: each input is the bytes a journal file
// held. What the reader promises for any bytes: it accepts only a record that reads back the
// same once written again, never reads past the bytes it was given, and the size it claims for a
// record it accepts (what the guard reads of the file) holds the whole record.
#include "zant/addin/internal/JournalRecord.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    zant::AddinGuardRecord record;
    if (!zant::detail::DecodeJournalRecord(bytes, record)) {
        return 0;
    }
    if (zant::detail::JournalRecordSize(bytes) > bytes.size()) {
        std::fprintf(stderr, "JournalFuzzer: an accepted record claims more bytes than it was read from\n");
        std::abort();
    }
    zant::AddinGuardRecord again;
    if (!zant::detail::DecodeJournalRecord(zant::detail::EncodeJournalRecord(record), again) ||
        again.step != record.step || again.id != record.id || again.name != record.name) {
        std::fprintf(stderr, "JournalFuzzer: an accepted record does not read back the same\n");
        std::abort();
    }
    return 0;
}
