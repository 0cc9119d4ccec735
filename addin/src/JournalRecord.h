// The crash guard journal's record as bytes: one fixed-size block written at the file's start.
#pragma once

#include "zant/addin/AddinCrashGuard.h"
#include "zant/os/JournalFile.h"

#include <cstddef>
#include <string>

namespace zant::detail {

/// The size of a record, and of every record whose texts fit in it; a longer one takes whole
/// multiples of it.
inline constexpr std::size_t kJournalBlock = 512;
/// The most a journal file holds: a longer record loses its name, then the end of its id.
inline constexpr std::size_t kJournalLimit = os::kJournalCapacity;

/// The record's bytes: a magic text, the step, the lengths of the UTF-8 id and name, a checksum,
/// the texts, zeros up to the block size. A name that does not fit in kJournalLimit is left out.
std::string EncodeJournalRecord(const AddinGuardRecord& record);

/// Reads a record back from the start of `bytes` (what the file held). False, and `record`
/// untouched, for anything that is not a whole, intact record: another file, a damaged or cut
/// one, lengths past the bytes there are or past what a journal holds, an unknown step.
bool DecodeJournalRecord(const std::string& bytes, AddinGuardRecord& record);

}  // namespace zant::detail
