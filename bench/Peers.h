// The peers: other libraries' ways of loading a module and calling into it (Poco's SharedLibrary
// and ClassLoader, Boost.DLL), measured on the same module files as the manager and the floors.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zant::bench {

/// One peer holding a set of modules: loads them in the order given, calling each one's entry,
/// and unloads them in any order, calling each one's exit first.
class Peer {
public:
    virtual ~Peer() = default;
    /// Loads the modules at `paths` in that order and calls each one's entry; false when one fails.
    virtual bool Load() = 0;
    /// Calls each module's exit and unloads it, in the order of `order` (indices into the paths).
    virtual bool Unload(const std::vector<std::size_t>& order) = 0;
};

/// Poco::SharedLibrary (SHLIB_LOCAL: RTLD_LAZY | RTLD_LOCAL; Poco offers no RTLD_NOW), getSymbol
/// and a call of InitializeAddin; getSymbol and a call of UnInitializeAddin, then unload.
std::unique_ptr<Peer> MakePocoSharedLibrary(const std::vector<std::string>& paths);

/// boost::dll::shared_library with rtld_now | rtld_local, get<void()> and a call of each entry.
std::unique_ptr<Peer> MakeBoostDll(const std::vector<std::string>& paths);

/// Poco::ClassLoader::loadLibrary, which calls the module's pocoInitializeLibrary and builds its
/// manifest, and unloadLibrary, which calls pocoUninitializeLibrary. It needs modules with a
/// manifest (PocoBenchAddin); the project's own cannot be loaded by it.
std::unique_ptr<Peer> MakePocoClassLoader(const std::vector<std::string>& paths);

}  // namespace zant::bench
