// The transitive walk over what a module needs, shared by the ELF and PE backends.
#pragma once

#include "ModuleFacts.h"
#include "zant/tool/ModuleInspector.h"

#include <functional>
#include <string>
#include <vector>

namespace zant::tool::detail {

struct LoaderRules {
    /// Reads one file's facts.
    std::function<ModuleFacts(const std::wstring& path)> read;
    /// Where the loader finds `name` for the objects in `loaders` (the module first, the needing
    /// object last); empty when nowhere.
    std::function<std::wstring(const std::string& name, const std::vector<const ModuleFacts*>& loaders)> resolve;
    /// The identity under which the loader keeps a library once loaded (the name, case-folded on
    /// Windows): each library is resolved and walked once.
    std::function<std::string(const std::string& name)> key;
    /// Whether a library found under this name needs no file (Windows API sets).
    std::function<bool(const std::string& name)> virtualName;
    /// The objects the host's process has loaded. ELF: a library one of them is known by
    /// (DT_SONAME) is taken as it is, without a search, and their symbols come first in every
    /// lookup.
    std::vector<std::pair<std::wstring, const ModuleFacts*>> host;
    /// ELF: symbols are looked up in one scope (the host's objects, then the module and its
    /// libraries); PE: each import in the DLL it names.
    bool globalScope = true;
    /// Whether to judge the symbols at all (not when only the libraries are wanted).
    bool resolveSymbols = true;
};

/// The report for the module whose facts are `module`: its direct needs and every library missing
/// at any depth, breadth first so that each missing library comes with its shortest chain; then,
/// where the libraries needed were all found and usable, the symbols nothing provides.
ModuleReport WalkLibraries(const ModuleFacts& module, const LoaderRules& rules);

}  // namespace zant::tool::detail
