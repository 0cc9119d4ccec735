// The handful of operating-system primitives the libraries need; one backend per platform.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace zant::os {

/// An opaque handle of a loaded module (a shared library or DLL).
using ModuleHandle = void*;

/// The full path of the running executable (not of the library calling it); empty on failure.
/// Never truncated, however long the path is.
std::wstring GetExecutablePath();

/// The separator between the components of a path: '\\' on Windows, '/' on POSIX.
wchar_t PathSeparator() noexcept;

/// The name of the module search-path variable: "Path" on Windows, "PATH" on POSIX.
const wchar_t* PathVariableName() noexcept;

/// The separator between the directories of the search-path variable: ';' on Windows, ':' on POSIX.
wchar_t PathListSeparator() noexcept;

/// The value of an environment variable of this process; empty when it does not exist.
std::wstring ReadEnvironmentVariable(const std::wstring& name);

/// Sets an environment variable of this process (an empty value keeps the variable, empty).
/// Returns false when the system refused (an empty name, or one with '='). Repeated writes take
/// no more memory than the longest value; as POSIX allows, a text an earlier getenv returned for
/// the variable may change or go away.
bool WriteEnvironmentVariable(const std::wstring& name, const std::wstring& value);

/// Removes an environment variable of this process; false when the system refused.
bool RemoveEnvironmentVariable(const std::wstring& name);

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

/// The system loader alone, with OpenModule's flags and none of its checks or error texts: what
/// loading a module costs without the layer, for the benchmarks' floor. `nativePath` is the
/// path in the platform's narrow form. Null on failure.
ModuleHandle OpenModuleAlone(const char* nativePath) noexcept;

/// The address of an exported symbol, or null when the module has none of that name.
void* FindSymbol(ModuleHandle module, const char* name) noexcept;

/// Frees a module handle; false when the system reports a failure.
bool CloseModule(ModuleHandle module) noexcept;

/// A key that is the same for every path that reaches one file-system object (links followed)
/// and different for different objects: the device and the file number. Empty when the object
/// cannot be examined. Costs one status query, unlike resolving the canonical path.
std::string FileIdentity(const std::wstring& path);

/// How many handles the process holds open now (file descriptors on POSIX, kernel handles on
/// Windows); 0 when the system cannot say. For checks that nothing leaks.
std::size_t CountOpenHandles() noexcept;

/// How many distinct modules (the executable and every shared library or DLL) are mapped into
/// the process now; 0 when the system cannot say. For checks that unloading really unloads.
std::size_t CountLoadedModules() noexcept;

/// A wide path as the platform's native path (UTF-8 bytes on POSIX, UTF-16 on Windows).
std::filesystem::path ToNativePath(const std::wstring& path);

/// A native path as wide text. Never throws; on POSIX bytes that are not UTF-8 survive the
/// round trip through ToNativePath.
std::wstring FromNativePath(const std::filesystem::path& path);

}  // namespace zant::os
