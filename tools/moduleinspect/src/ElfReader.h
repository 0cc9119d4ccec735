// Reading an ELF shared object as the dynamic loader sees it: program headers, dynamic section,
// dynamic symbols and their versions.
#pragma once

#include "ModuleBytes.h"
#include "ModuleFacts.h"

#include <filesystem>
#include <string>

namespace zant::tool::detail {

/// The facts of the ELF file at `path`: readable only for a shared object (not an executable) of
/// this process's class, byte order and machine. Reads only the headers and the tables the loader
/// reads, each within the file's size and the reader's limits, never the whole file.
ModuleFacts ReadElfModule(const std::wstring& path);

/// The same for an object of a host process, where an executable is readable too: its dynamic
/// symbols serve the modules it loads.
ModuleFacts ReadElfHostObject(const std::wstring& path);

/// The facts of the ELF object in `bytes`, whose directory is `origin` (what $ORIGIN stands for).
ModuleFacts ParseElfModule(const ModuleBytes& bytes, const std::wstring& origin, bool executableAllowed);

/// Whether the dynamic loader, having found this file for a library, passes over it and searches
/// on: an ELF file of another class or machine. Any other file it takes, and fails on if it is no
/// shared object of this platform (a text file, a truncated or damaged library, an executable).
bool LoaderPassesOver(const std::filesystem::path& file);

/// The directory and the platform names that $LIB and $PLATFORM stand for in search paths.
const char* LibDirectoryToken();
const char* PlatformToken();

/// A search path from the dynamic section or the environment, split at any of `separators` (the
/// loader splits RPATH and RUNPATH at ':', LD_LIBRARY_PATH at ':' and ';'), with $ORIGIN,
/// ${ORIGIN}, $LIB and $PLATFORM expanded; `origin` is the directory of the object that records
/// it. An empty element stands for the current directory.
std::vector<std::wstring> ExpandSearchPath(const std::string& list, const std::wstring& origin, const char* separators);

/// One name with its dynamic string tokens expanded.
std::string ExpandTokens(const std::string& text, const std::string& origin);

}  // namespace zant::tool::detail
