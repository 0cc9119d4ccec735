// The handful of stateless operating-system primitives the libraries need; one backend per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The environment's primitives are in zant/os/Environment.h; its state lives in ZantDevService.
namespace zant::os {

/// An opaque handle of a loaded module (a shared library or DLL).
using ModuleHandle = void*;

/// The full path of the running executable (not of the library calling it); empty on failure.
/// Never truncated, however long the path is.
std::wstring GetExecutablePath();

/// The separator between the components of a path: '\\' on Windows, '/' on POSIX.
wchar_t PathSeparator() noexcept;

/// What a path names, links followed.
enum class PathKind { None, File, Directory, Other };

/// One status query of a path, links followed: None when nothing is there or the query fails,
/// File for a regular file, Directory, or Other (FIFO, socket, device).
PathKind QueryPathKind(const std::wstring& path);

/// An open directory listing; null when the directory cannot be read.
using DirectoryHandle = void*;

/// Opens the listing of a directory; null when it cannot be read.
DirectoryHandle OpenDirectory(const std::wstring& directory);

/// The next entry of a listing, "." and ".." left out, in the order the file system gives them:
/// its name, its full path (the directory joined with the name as std::filesystem joins them)
/// and its kind, links followed (a link that leads nowhere is Other). False at the end and on
/// an error, and then the outputs are untouched.
bool ReadDirectory(DirectoryHandle listing, std::wstring& name, std::wstring& fullName, PathKind& kind);

/// ReadDirectory without the full path, for callers that need it only now and then.
bool ReadDirectoryName(DirectoryHandle listing, std::wstring& name, PathKind& kind);

/// The full path of the entry that ReadDirectory or ReadDirectoryName gave last, exactly as
/// ReadDirectory gives it, into `path`'s storage; empty before the first entry.
void ListedPath(DirectoryHandle listing, std::wstring& path);

/// Opens the listing of the directory that `parent`'s last entry names, relative to `parent`
/// (no path walked again); `path` is that entry's full path, which the new listing goes by.
/// Without a last entry, `path` is opened. Null when the directory cannot be read.
DirectoryHandle OpenListedDirectory(DirectoryHandle parent, const std::wstring& path);

/// The FileIdentity of an open listing's directory, without a second lookup of its path.
std::string DirectoryIdentity(DirectoryHandle listing);

/// Reads the whole of the regular file that ReadDirectory or ReadDirectoryName last gave, opened
/// relative to the listing, into `buffer`, whose storage is reused (its first `size` bytes
/// are the file). False, with `size` untouched, as ReadRegularFile fails.
bool ReadListedFile(DirectoryHandle listing, std::string& buffer, std::size_t& size);

/// QueryPathKind of `path`; a path that lies textually below the listing's own directory is
/// asked about relative to the open directory, which resolves it as the whole path would be.
PathKind QueryPathKindIn(DirectoryHandle listing, const std::wstring& path);

/// What tells one version of a file from another without reading it: what a start-up cache
/// compares. Times are nanoseconds since 1970-01-01 UTC at the file system's own resolution.
struct FileStatus {
    PathKind kind = PathKind::None;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // the contents' last change (POSIX mtime, Windows LastWriteTime)
    std::int64_t changed = 0;   // the last change of contents or status, which no caller can set
                                // back (POSIX ctime, Windows ChangeTime)
    std::uint64_t device = 0;   // the device (POSIX st_dev) or volume serial number (Windows)
    std::uint64_t fileId = 0;   // the file's number on it (POSIX st_ino, Windows file id: its low half)
    std::uint64_t fileIdHigh = 0;  // the high half of a 128-bit Windows file id (ReFS); 0 on POSIX

    bool operator==(const FileStatus& other) const noexcept
    {
        return kind == other.kind && size == other.size && modified == other.modified && changed == other.changed &&
               device == other.device && fileId == other.fileId && fileIdHigh == other.fileIdHigh;
    }
    bool operator!=(const FileStatus& other) const noexcept { return !(*this == other); }
};

/// One status query of `path`, links followed; false, `status` untouched, when nothing is there
/// or the query fails.
bool QueryFileStatus(const std::wstring& path, FileStatus& status);

/// QueryFileStatus of the entry that ReadDirectory or ReadDirectoryName gave last, asked relative
/// to the listing (no path walked again on POSIX).
bool ListedFileStatus(DirectoryHandle listing, FileStatus& status);

/// ReadListedFile that also gives the status of the file it read, taken from the open file once
/// the bytes are in (one status query more on POSIX). `status` is written only on success.
bool ReadListedFile(DirectoryHandle listing, std::string& buffer, std::size_t& size, FileStatus& status);

/// Whether a listing that ReadDirectory has ended stopped on an error rather than at its end.
bool DirectoryFailed(DirectoryHandle listing) noexcept;

/// Closes a listing; null is allowed.
void CloseDirectory(DirectoryHandle listing) noexcept;

/// Reads the whole of a regular file (links followed) into `contents`, in one pass with no
/// buffering of its own. False, with `contents` untouched, when nothing is at the path, when it
/// is anything but a regular file (a FIFO or device is never read, so nothing blocks), or when
/// reading fails.
bool ReadRegularFile(const std::wstring& path, std::string& contents);

/// Loads a module by path so that every symbol it needs is resolved now. Null on failure, and
/// then `error` (when not null) receives the loader's reason; it is written only on failure.
ModuleHandle OpenModule(const std::wstring& path, std::wstring* error);

/// What one look at a module file found, for a load that asks whether the file is there and then
/// loads it.
struct ModuleFileCheck {
    PathKind kind = PathKind::None;
    bool cutShort = false;   // a regular file too short for its load segments: never for the loader
    std::string nativePath;  // the path as the loader takes it, converted once (POSIX; empty on Windows)
};

/// Looks at the module file at `path` once, links followed. On POSIX one open, whose fstat tells
/// the kind and whose read of the headers makes OpenModule's check against files cut short; a
/// file that cannot be opened (no read permission) is asked its kind by a status query and left
/// to the loader, which gives the reason. On Windows the kind query alone.
ModuleFileCheck CheckModuleFile(const std::wstring& path);

/// OpenModule of a module file that CheckModuleFile has looked at: the same handle or reason,
/// without looking at the file again.
ModuleHandle OpenCheckedModule(const std::wstring& path, const ModuleFileCheck& check, std::wstring* error);

/// The directories of the search-path text `path` ("Path" as a load finds it) that a load of a
/// module in `moduleDirectory` lets the loader search for the libraries the module needs, in
/// their order: each fully qualified one once, without its quotes; neither a relative one (it
/// would name a directory under the current directory) nor the module's own (searched first
/// anyway). The loader searches the module's directory, the executable's, these, then the system
/// directory. POSIX loaders read no search-path variable: there the list is empty.
std::vector<std::wstring> LoadSearchDirectories(const std::wstring& path, const std::wstring& moduleDirectory);

/// The address of an exported symbol, or null when the module has none of that name.
void* FindSymbol(ModuleHandle module, const char* name) noexcept;

/// Frees a module handle; false when the system reports a failure.
bool CloseModule(ModuleHandle module) noexcept;

/// Holds off the calling thread's cancellation (POSIX deferred cancellation, pthread_cancel): a
/// cancel requested meanwhile waits until AllowCancellation and the thread's next cancellation
/// point. True when cancellation was allowed before, and only then is AllowCancellation to be
/// called. On Windows, where nothing cancels a thread that way, false and nothing changes.
bool HoldCancellation() noexcept;

/// Allows the calling thread's cancellation again, after HoldCancellation gave true.
void AllowCancellation() noexcept;

/// A key that is the same for every path that reaches one file-system object (links followed)
/// and different for different objects: the device and the file number. Empty when the object
/// cannot be examined. Costs one status query, unlike resolving the canonical path.
std::string FileIdentity(const std::wstring& path);

/// A wide path as the platform's native path (UTF-8 bytes on POSIX, UTF-16 on Windows).
std::filesystem::path ToNativePath(const std::wstring& path);

/// A native path as wide text. Never throws; on POSIX bytes that are not UTF-8 survive the
/// round trip through ToNativePath.
std::wstring FromNativePath(const std::filesystem::path& path);

}  // namespace zant::os
