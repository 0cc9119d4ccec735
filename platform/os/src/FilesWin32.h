// What the Win32 backend's file functions and listings share.
#pragma once

#include "zant/os/OsLayer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>

namespace zant::os {

/// Reads `file` from where it stands to its end into `buffer`, sized for the whole file and one
/// byte more (a read that comes back short has met the end; a file that grew is read on into a
/// larger buffer); `total` is how much was read. False when a read fails (GetLastError says why).
bool ReadToEnd(HANDLE file, std::string& buffer, std::size_t& total);

/// The kind, times and size of the file at `path` (links followed), asked by path in one call
/// (NtQueryFullAttributesFile): what the file system holds for the file itself, not a directory
/// listing's copy. `status`'s identity is left alone.
bool QueryTimesAndSize(const std::wstring& path, FileStatus& status);

/// The volume's serial number and the file's id, of an open file or of the file at `path` (links
/// followed): FileIdInfo, or the 64-bit index where the file system has no 128-bit ids.
bool QueryIdentity(HANDLE file, std::uint64_t& device, std::uint64_t& fileId, std::uint64_t& fileIdHigh);
bool QueryPathIdentity(const std::wstring& path, std::uint64_t& device, std::uint64_t& fileId, std::uint64_t& fileIdHigh);

/// ReadRegularFile that also gives, when `status` is not null, the status of the open file once
/// its bytes are in.
bool ReadRegularFile(const std::wstring& path, std::string& contents, FileStatus* status);

}  // namespace zant::os
