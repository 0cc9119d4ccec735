// Reading a PE module's export, import and delay-load import tables from its bytes, in portable
// C++ (no system headers): the same code reads Windows modules on any platform.
#pragma once

#include "ModuleBytes.h"
#include "ModuleFacts.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace zant::tool::detail {

/// Machine codes of the COFF header.
constexpr std::uint16_t kPeMachineX64 = 0x8664;
constexpr std::uint16_t kPeMachineArm64 = 0xAA64;
constexpr std::uint16_t kPeMachineI386 = 0x014C;

/// The machine of this process: the only one whose DLLs it could load.
#if defined(__aarch64__) || defined(_M_ARM64)
constexpr std::uint16_t kPeMachineHost = kPeMachineArm64;
#elif defined(__x86_64__) || defined(_M_X64)
constexpr std::uint16_t kPeMachineHost = kPeMachineX64;
#else
constexpr std::uint16_t kPeMachineHost = kPeMachineI386;
#endif

/// The facts of a PE file held in `bytes`: readable only for a DLL of `machine` whose sections
/// all lie within the file. Delay-load imports come after the ordinary ones, marked; each DLL is
/// named once, and each name imported from it once. Every table is read within the file's size
/// and the reader's limits, so a damaged count cannot make it run long or take much memory.
ModuleFacts ParsePeModule(const ModuleBytes& bytes, std::uint16_t machine);
ModuleFacts ParsePeModule(const std::string& bytes, std::uint16_t machine);

/// The same for the file at `path`, of which only those parts are read.
ModuleFacts ReadPeModule(const std::wstring& path, std::uint16_t machine);

/// Whether the loader, having found this file for a DLL, passes over it and searches on: a PE
/// file of another machine. Any other file it takes, and fails on if it is no DLL of `machine`.
bool LoaderPassesOver(const std::filesystem::path& file, std::uint16_t machine);

}  // namespace zant::tool::detail
