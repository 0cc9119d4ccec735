// A small file rewritten in place at its start by one process at a time, whose last write
// survives the process being killed: the crash guard's journal.
#pragma once

#include <cstddef>
#include <string>

namespace zant::os {

/// An open journal file; null when none is open.
using JournalHandle = void*;

/// How opening a journal went. Every refusal leaves the file as it was.
enum class JournalOpen {
    Opened,    // created, or recognised by its header
    Failed,    // could not be opened or created (no such directory, no permission, not a file)
    Foreign,   // it holds something else: neither empty nor starting with the header
    Link,      // the path's last component is a symbolic link (a reparse point on Windows)
    NotOwned,  // owned by another user, or reached by more than one hard link
    InUse,     // another process holds it
    NoSpace,   // the space to write it could not be reserved
};

/// Opens the journal at `path` for rewriting, holding it for this process alone until it is
/// closed (a lock that the system drops when the process dies). A file that does not exist is
/// created; an existing one is used only when it is a regular file, owned by the effective user,
/// with one link, that is empty or starts with `header`. The last component is never followed
/// as a link, so that one planted in a shared directory cannot redirect the writes. `reserve`
/// bytes are allocated for real (not a sparse extension), so that rewriting them cannot fail
/// for want of space; a file this call created is removed again when that fails. Null with
/// `status` saying why (and `error`, when not null, the system's reason) on failure.
JournalHandle OpenJournal(const std::wstring& path, const std::string& header, std::size_t reserve,
                          JournalOpen& status, std::wstring* error);

/// Opens the journal at `path` for reading alone: nothing is created, locked or written, and a
/// journal another process holds can be read. The same checks as OpenJournal but for the owner
/// (a link is refused, a file neither empty nor starting with `header` is Foreign).
JournalHandle OpenJournalToRead(const std::wstring& path, const std::string& header, JournalOpen& status,
                                std::wstring* error);

/// Whether a process holds the journal now (OpenJournal's hold), for a journal opened to read:
/// its record is then a step under way, not a death. Asks without taking anything.
bool JournalHeld(JournalHandle journal) noexcept;

/// The file's first `limit` bytes (fewer when it is shorter), into `contents`. False on a read
/// error.
bool ReadJournal(JournalHandle journal, std::string& contents, std::size_t limit);

/// Makes sure the file's first `size` bytes are allocated (growing it when it is shorter).
/// False when the space cannot be had. Never throws.
bool ReserveJournal(JournalHandle journal, std::size_t size) noexcept;

/// Writes `size` bytes at the file's start with one positioned write: no mapping, so a file
/// shortened by another process costs a failed (or extending) write, never a fault. Not
/// flushed: once written the bytes belong to the system's cache and outlive the process (not a
/// loss of power). False when not all of them were written. Never throws.
bool WriteJournal(JournalHandle journal, const void* bytes, std::size_t size) noexcept;

/// Closes the file (and so lets another process take it); null is allowed.
void CloseJournal(JournalHandle journal) noexcept;

}  // namespace zant::os
