// What reading a module file (without loading it) says is wrong with it.
#pragma once

#include <string>
#include <vector>

namespace zant::tool {

struct ModuleProblems {
    /// Each thing that stops the module from loading or from being uninitialised, in words.
    std::vector<std::string> problems;
    /// Things worth knowing that do not stop it (a missing delay-load library, say).
    std::vector<std::string> notes;
    /// The libraries the loader will not find, each with the chain through which it is needed:
    /// "libfoo.so.1 (needed through libbar.so)".
    std::vector<std::string> missingLibraries;
    /// The libraries the loader would find but could not use, with the chain and the reason:
    /// "libfoo.so.1 at /opt/lib/libfoo.so.1: a truncated or damaged ELF file (...)".
    std::vector<std::string> unusableLibraries;
    /// The symbols nothing the loader would search provides, readable (demangled), each with its
    /// version or DLL where it has one: "zant::Thing::Run() (version ZANT_1)".
    std::vector<std::string> undefinedSymbols;
    bool exportsInitialize = true;
};

/// Reads the module file at `path`, and the libraries it needs, with this process as the host;
/// never loads or runs anything.
ModuleProblems CheckModule(const std::wstring& path);

/// The same with the host's process holding `hostLibraries` (zant::tool::HostLibraries).
ModuleProblems CheckModule(const std::wstring& path, const std::vector<std::wstring>& hostLibraries);

}  // namespace zant::tool
