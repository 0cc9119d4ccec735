// The primitives of the journal file that each backend implements; the journal's own logic (the
// order of the checks, the header, the bounds of a read, what a refusal leaves) is in
// JournalFile.cpp, above them.
#pragma once

#include "zant/os/JournalFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zant::os::detail {

/// An open file: a descriptor (POSIX) or a handle (Windows).
using JournalFile = std::intptr_t;

/// A system's error code: errno (POSIX) or GetLastError() (Windows); 0 when it gave none.
using SystemCode = unsigned long;

/// What a journal is opened for: held for rewriting by this process alone, or read.
enum class JournalUse { Hold, Read };

/// Opens the file at `path`, never following a link at its last component. Hold: created when it
/// does not exist (`created` then true), opened for reading and writing; Windows holds it by the
/// share mode from here on. Read: opened for reading alone with the most sharing. Opened, or
/// Link, InUse or Failed with the system's `code`.
JournalOpen OpenJournalFile(const std::wstring& path, JournalUse use, JournalFile& file, bool& created, SystemCode& code);

/// The checks of an open file before its contents are read: a regular file on a disk, not a
/// link (Windows: no reparse point); for Hold, one this open did not create must be owned by
/// the effective user (POSIX) and have one link, and the file is then taken for this process
/// alone (POSIX: its lock). Opened with the file's `size`, or the refusal with `code`.
JournalOpen CheckJournalFile(JournalFile file, JournalUse use, bool created, std::size_t& size, SystemCode& code);

/// The file's size now; false when the system cannot say.
bool JournalFileSize(JournalFile file, std::size_t& size) noexcept;

/// Reads up to `size` bytes at `offset`, the whole of them unless the file ends first; `got`
/// says how many. False, with `code`, on a read error.
bool ReadJournalFile(JournalFile file, char* bytes, std::size_t size, std::size_t offset, std::size_t& got,
                     SystemCode& code) noexcept;

/// Allocates the file's first `size` bytes for real (not a sparse extension); false, with
/// `code`, when the space cannot be had.
bool ReserveJournalFile(JournalFile file, std::size_t size, SystemCode& code) noexcept;

/// Writes `size` bytes at the file's start, with positioned writes; false when not all were
/// written.
bool WriteJournalFile(JournalFile file, const char* bytes, std::size_t size) noexcept;

/// Whether a process holds the journal at `path` (opened to read as `file`) now, asking without
/// taking anything.
bool JournalFileHeld(JournalFile file, const std::wstring& path) noexcept;

/// Closes the file; when this open `created` it, removes it too (on POSIX only while that name
/// still leads to this very file).
void DiscardJournalFile(JournalFile file, const std::wstring& path, bool created) noexcept;

/// Closes the file.
void CloseJournalFile(JournalFile file) noexcept;

/// The system's words for `code` (for 0, POSIX gives those of EINVAL).
std::wstring SystemReason(SystemCode code);

/// The code of a failed allocation: ENOMEM, ERROR_NOT_ENOUGH_MEMORY.
SystemCode OutOfMemoryCode() noexcept;

}  // namespace zant::os::detail
