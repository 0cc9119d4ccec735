// Files read and written whole under their name: read only when they are this user's own, and
// written through a new file beside them that then replaces them in one step, so that a reader
// finds the old file or the new one, never a part of either.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zant::os {

/// How reading a file of this user's went.
enum class OwnFileRead {
    Read,      // `contents` holds the whole file
    Missing,   // nothing is at the path
    Failed,    // it could not be opened or read (no permission, an error)
    Link,      // the path's last component is a symbolic link (a reparse point on Windows)
    NotFile,   // a directory, FIFO or device
    NotOwned,  // POSIX: another user's file, or one that others may write
    Unexpected,  // it does not start with the bytes asked for: nothing more of it was read
};

/// Reads the whole of the regular file at `path`, never following a link at its last component
/// and never blocking on a FIFO. On POSIX the file must belong to the effective user and be
/// writable by no one else: another user could otherwise put there what this process then
/// trusts. When `start` is not empty, a file whose first bytes (as far as it goes) differ from it
/// is Unexpected, and only those bytes are read: a wrong path to a large file costs nothing.
/// `contents` is written only for Read; `error`, when not null, receives the system's reason for
/// Failed. Memory for the contents that cannot be had throws std::bad_alloc.
OwnFileRead ReadOwnFile(const std::wstring& path, std::string& contents, std::wstring* error,
                        std::string_view start = {});

/// How replacing a file's contents went.
enum class FileReplace {
    Replaced,  // the file at `path` now holds the bytes, whole
    Failed,    // nothing changed at `path` (no permission, a read-only file system, ...)
    NoSpace,   // nothing changed at `path`: the file system is full
};

/// Writes `pieces`, one after the other, into a new file beside `path` (readable by all,
/// writable by this user), then puts it in the place of `path` in one step (a rename on POSIX; MoveFileExW replacing the
/// existing file on Windows), replacing a link there rather than its target. Two processes doing
/// this at once each put a whole file in place, and the last one stays. The new file is not
/// flushed to the disk: after a loss of power the file may hold anything. On failure the new file
/// is removed and `error`, when not null, receives the system's reason.
FileReplace ReplaceFileContents(const std::wstring& path, const std::vector<std::string_view>& pieces,
                                std::wstring* error);

/// Removes the file (or link) at `path`; false, with `error` set when not null, when it cannot.
/// Removing what is not there is false too.
bool RemoveFile(const std::wstring& path, std::wstring* error);

}  // namespace zant::os
