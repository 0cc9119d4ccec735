// A small file rewritten in place with single writes, so that what was last written survives the
// process being killed: the crash guard's journal.
#pragma once

#include <cstddef>
#include <string>

namespace zant::os {

/// An open journal file; null when none is open.
using JournalHandle = void*;

/// Opens a file for reading and rewriting, creating it (empty) when it does not exist. Null on
/// failure, and then `error` (when not null) receives the system's reason.
JournalHandle OpenJournal(const std::wstring& path, std::wstring* error);

/// Reads the file from its start, at most `limit` bytes, into `contents`. False on a read error.
bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit);

/// Writes `size` bytes at the file's start in one system call, without flushing to the device:
/// once it returns true, the bytes are the kernel's and outlive the process. Never throws.
bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept;

/// Closes the file; null is allowed.
void CloseJournal(JournalHandle journal) noexcept;

}  // namespace zant::os
