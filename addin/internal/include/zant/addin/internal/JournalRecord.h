// The crash guard journal's record as bytes: whole blocks written at the file's start.
#pragma once

#include "zant/addin/AddinCrashGuard.h"
#include "zant/addin/internal/DetailExport.h"

#include <cstddef>
#include <string>

namespace zant::detail {

/// The size of a record, and of every record whose texts fit in it; a longer one takes whole
/// multiples of it.
inline constexpr std::size_t kJournalBlock = 512;
/// The bytes of a record before its texts; its first eight are the journal's header.
inline constexpr std::size_t kJournalRecordHead = 24;
/// The space a journal keeps for its records from the start: a record that needs more makes
/// it grow.
inline constexpr std::size_t kJournalReserve = 4096;

/// The bytes every record, and so every journal file, starts with: a file that starts
/// otherwise is not a journal and is never written to.
ZANT_ADDIN_DETAIL_API const std::string& JournalHeader();

/// The record's bytes: a magic text, the step, the lengths of the UTF-8 id and name, a checksum,
/// the texts whole, zeros up to the block size.
ZANT_ADDIN_DETAIL_API std::string EncodeJournalRecord(const AddinGuardRecord& record);

/// How many bytes from the start the record whose first kJournalRecordHead bytes `bytes` holds
/// takes, as its lengths claim; 0 when `bytes` does not start like a record.
ZANT_ADDIN_DETAIL_API std::size_t JournalRecordSize(const std::string& bytes);

/// Reads a record back from the start of `bytes` (what the file held). False, and `record`
/// untouched, for anything that is not a whole, intact record: another file, a damaged or cut
/// one, lengths past the bytes there are, an unknown step.
ZANT_ADDIN_DETAIL_API bool DecodeJournalRecord(const std::string& bytes, AddinGuardRecord& record);

}  // namespace zant::detail
