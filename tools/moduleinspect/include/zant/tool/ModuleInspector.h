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

/// A symbol that the module, or a library it needs, takes from elsewhere and that nothing the
/// loader would search provides: loading fails on it (unless it is delay-loaded).
struct UndefinedSymbol {
    /// The name as recorded in the file (mangled for C++).
    std::string name;
    /// The name in readable form: demangled where it is a C++ name, else the name itself.
    std::string readable;
    /// ELF: the version the reference requires ("GLIBC_2.34"); empty when none.
    std::string version;
    /// PE: the DLL it is imported from; ELF: the library the version is required of; or empty.
    std::string library;
    /// Whose reference it is: empty for the module itself, else the libraries through which that
    /// object is needed, from the module's direct need to the object itself.
    std::vector<std::string> chain;
    /// Windows: imported through the delay-load table, so it fails only at the first call.
    bool delayLoad = false;
};

/// A symbol version that an object requires of a library which defines versions but not this
/// one (ELF): the loader refuses with "version ... not found".
struct MissingVersion {
    std::string library;
    std::string version;
    /// Whose requirement it is, as UndefinedSymbol::chain.
    std::vector<std::string> chain;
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
    /// Every undefined symbol of the module and of the libraries it loads that neither those
    /// libraries nor the host's provide, each once, the module's first, then in load order. Weak
    /// references never count. Resolved only where every library involved was found and usable.
    std::vector<UndefinedSymbol> undefinedSymbols;
    /// Every required symbol version that the library it is required of does not define.
    std::vector<MissingVersion> missingVersions;
    /// Every library file the loader would load for the module (found and usable, not already
    /// loaded by the host), in load order.
    std::vector<std::wstring> loads;
};

/// The objects a host's process holds before it loads any add-in: its executable, then every
/// library the loader loads for it at start-up, in load order (found as for a module, with the
/// executable's own search path); empty when the executable cannot be read. On Windows the
/// executable alone: its directory is where the search starts, and a PE import names its DLL,
/// so the host's loaded DLLs decide nothing that the search does not.
std::vector<std::wstring> HostLibraries(const std::wstring& executable);

/// HostLibraries of this process's executable: the host's set when the tool stands in for it.
std::vector<std::wstring> ProcessLibraries();

/// Reads the module at `path` (never loads or runs it) and resolves what it needs, transitively,
/// each library once, then its undefined symbols against the dynamic symbol tables, as
/// `ldd -r` reports them. Never throws; an unreadable file gives readable == false and an error.
/// Reads only the parts of each file that the loader reads.
///
/// The search is the loader's as it would run in a host whose process has loaded
/// `hostLibraries` (executable and libraries): on Linux a library of that name (DT_SONAME) the
/// host has loaded is taken as it is, then the RPATHs of the module and of the libraries on the
/// way, LD_LIBRARY_PATH, the needing object's RUNPATH, the loader cache (or ld.so.conf when there
/// is none) and the default directories, each directory with the glibc-hwcaps subdirectories this
/// processor supports first; symbols are looked up in the host's objects, then the module and its
/// libraries in load order. On Windows this executable's directory, the system and Windows
/// directories, then "Path" with the module's directory first, as the manager sets it before
/// loading, where the executable is the host's (the first of `hostLibraries`; this process's when
/// empty); each import is looked up in the exports of the DLL it names. What only the host knows
/// is left out: its own RPATH, its current directory.
ModuleReport InspectModule(const std::wstring& path, const std::vector<std::wstring>& hostLibraries);

/// The same with this process as the host (ProcessLibraries()).
ModuleReport InspectModule(const std::wstring& path);

}  // namespace zant::tool
