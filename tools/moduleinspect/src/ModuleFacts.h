// What one file says about itself, before any of its needs is resolved.
#pragma once

#include <string>
#include <vector>

namespace zant::tool::detail {

struct NeedEntry {
    std::string name;
    bool delayLoad = false;
};

struct ModuleFacts {
    bool readable = false;
    std::string error;  // when !readable
    bool exportsInitialize = false;
    bool exportsUninitialize = false;
    std::vector<NeedEntry> needs;  // in file order
    // ELF only: search directories recorded in the object, with $ORIGIN and friends expanded.
    std::wstring origin;                // the object's directory, what $ORIGIN stands for
    std::vector<std::wstring> rpath;    // empty when the object also has a RUNPATH (the loader ignores it then)
    std::vector<std::wstring> runpath;
    bool hasRunpath = false;
    bool noDefaultLibraries = false;  // DF_1_NODEFLIB: neither the cache nor the default directories
};

}  // namespace zant::tool::detail
