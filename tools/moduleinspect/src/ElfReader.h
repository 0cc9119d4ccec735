// Reading an ELF shared object's dynamic section and dynamic symbols, through libelf.
#pragma once

#include "ModuleFacts.h"

#include <filesystem>
#include <string>

namespace zant::tool::detail {

/// The facts of the ELF file at `path`: readable only for a shared object (not an executable) of
/// this process's class, byte order and machine.
ModuleFacts ReadElfModule(const std::wstring& path);

/// Whether the dynamic loader of this process would accept the file as a library: an ELF shared
/// object of the same class, byte order and machine. It skips any other file and searches on.
bool IsLoadableElf(const std::filesystem::path& file);

/// The directory and the platform names that $LIB and $PLATFORM stand for in search paths.
const char* LibDirectoryToken();
const char* PlatformToken();

/// A search path from the dynamic section or the environment, split at ':' (and ';', as the
/// loader does), with $ORIGIN, ${ORIGIN}, $LIB and $PLATFORM expanded; `origin` is the directory
/// of the object that records it. An empty element stands for the current directory.
std::vector<std::wstring> ExpandSearchPath(const std::string& list, const std::wstring& origin);

/// One name with its dynamic string tokens expanded.
std::string ExpandTokens(const std::string& text, const std::string& origin);

}  // namespace zant::tool::detail
