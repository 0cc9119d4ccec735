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
};

/// The report for the module whose facts are `module`: its direct needs and every library missing
/// at any depth, breadth first so that each missing library comes with its shortest chain.
ModuleReport WalkLibraries(const ModuleFacts& module, const LoaderRules& rules);

}  // namespace zant::tool::detail
