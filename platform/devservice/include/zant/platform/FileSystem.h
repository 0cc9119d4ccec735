// Loading modules (shared libraries) into the process.
#pragma once

#include "zant/platform/DevServiceExport.h"

#include <string>

namespace zant {

/// An opaque handle of a loaded module.
using ModuleHandle = void*;

class ZANT_DEVSERVICE_API FileSystem {
public:
    FileSystem() = delete;

    /// Loads the module at `path`, resolving all its symbols now. Null on failure, after a
    /// warning that gives the loader's reason (a missing dependent library, say).
    static ModuleHandle LoadModule(const std::wstring& path);
};

}  // namespace zant
