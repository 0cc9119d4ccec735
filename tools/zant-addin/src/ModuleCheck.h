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
    bool exportsInitialize = true;
};

/// Reads the module file at `path`; never loads or runs it.
ModuleProblems CheckModule(const std::wstring& path);

}  // namespace zant::tool
