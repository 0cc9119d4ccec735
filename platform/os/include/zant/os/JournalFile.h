// A small file whose first page is rewritten in place through a shared mapping, so that what was
// last written survives the process being killed and costs no system call: the crash guard's
// journal.
#pragma once

#include <cstddef>
#include <string>

namespace zant::os {

/// An open journal file; null when none is open.
using JournalHandle = void*;

/// The bytes a journal can hold: its first page, which the file is made at least as long as.
inline constexpr std::size_t kJournalCapacity = 4096;

/// Opens a file for reading and rewriting, creating it when it does not exist and making it at
/// least kJournalCapacity bytes long (zeros added; its contents are kept), and maps its first
/// page. Null on failure, and then `error` (when not null) receives the system's reason.
JournalHandle OpenJournal(const std::wstring& path, std::wstring* error);

/// The file's first `limit` bytes at most (never more than kJournalCapacity), into `contents`.
/// False on a read error.
bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit);

/// Copies `size` bytes (at most kJournalCapacity, else false) to the file's start through the
/// mapping, without a system call or a flush: the page is the kernel's, so the bytes outlive the
/// process at once (not a loss of power). Never throws.
bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept;

/// Unmaps and closes the file; null is allowed.
void CloseJournal(JournalHandle journal) noexcept;

}  // namespace zant::os
