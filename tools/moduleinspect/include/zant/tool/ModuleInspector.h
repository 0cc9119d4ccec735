// Reading an add-in module from its file, without loading it: its entry points and the libraries
// it needs, resolved the way this platform's loader would resolve them.
#pragma once

#include <string>
#include <vector>

namespace zant::tool {

/// A library a module needs, and where the loader would find it.
struct NeededLibrary {
    /// The name as recorded in the module (DT_NEEDED entry / import DLL name).
    std::string name;
    /// Where the loader would find it; empty when it is not found.
    std::wstring foundAt;
    /// For a library needed further down: the libraries through which it is needed, from the
    /// module's direct need to the library that needs it, e.g. {"libA.so", "libB.so.1"}; empty for
    /// a direct need of the module.
    std::vector<std::string> chain;
    /// Windows: named in the delay-load import table, so loading the module does not need it
    /// (only the first call into it does). Always false on Linux.
    bool delayLoad = false;
    /// Found, but the loader could not use the file (a truncated or damaged library): why, in
    /// plain words. Empty otherwise.
    std::string error;
};

/// What reading one module found.
struct ModuleReport {
    /// The file is a module of this platform's format (an ELF shared object of this machine, a
    /// PE DLL of this machine).
    bool readable = false;
    /// Why not, in plain words, when !readable.
    std::string error;
    bool exportsInitialize = false;
    bool exportsUninitialize = false;
    /// The module's direct needs, in file order (delay-load ones after the others).
    std::vector<NeededLibrary> needed;
    /// Every library that cannot be found, direct or further down (with its chain), each once,
    /// nearest first. A missing delay-load library is listed with delayLoad set: it does not stop
    /// the module from loading.
    std::vector<NeededLibrary> missing;
    /// Every library found where the loader would take it but unusable there (foundAt and error
    /// set), direct or further down, each once: loading fails on it just as on a missing one.
    std::vector<NeededLibrary> unusable;
};

/// Reads the module at `path` (never loads or runs it) and resolves what it needs, transitively,
/// each library once. Never throws; an unreadable file gives readable == false and an error.
///
/// The search is the loader's as it would run in this process: on Linux the RPATHs of the module
/// and of the libraries on the way, LD_LIBRARY_PATH, the needing object's RUNPATH, the loader
/// cache (or ld.so.conf when there is none) and the default directories; on Windows this
/// executable's directory, the system and Windows directories, then "Path" with the module's
/// directory first, as the manager sets it before loading. What only the host knows is left out:
/// the libraries it has already loaded, its own RPATH, its current directory.
ModuleReport InspectModule(const std::wstring& path);

}  // namespace zant::tool
