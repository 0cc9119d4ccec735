// The peers' loading and unloading, each through its library's own interface.
#include "Peers.h"

#include "PocoPeerPlugin.h"

#include <Poco/ClassLoader.h>
#include <Poco/Exception.h>
#include <Poco/SharedLibrary.h>
#include <boost/dll/shared_library.hpp>

namespace zant::bench {
namespace {

using EntryPoint = void (*)();

// The path and the library at one index belong together: Load fills m_libraries[i] from
// m_paths[i], and the indices given to Unload pick from the same positions.
class PocoSharedLibraryPeer final : public Peer {
public:
    explicit PocoSharedLibraryPeer(const std::vector<std::string>& paths)
        : m_paths(paths), m_libraries(std::make_unique<Poco::SharedLibrary[]>(paths.size()))
    {
    }

    // Each module is initialised before the next is loaded. The first failure ends the loop with
    // false, and the modules before it stay loaded.
    bool Load() override
    {
        try {
            for (std::size_t i = 0; i < m_paths.size(); ++i) {
                m_libraries[i].load(m_paths[i], Poco::SharedLibrary::SHLIB_LOCAL);
                // getSymbol throws when the symbol is missing, so the address needs no null check
                // before the call.
                reinterpret_cast<EntryPoint>(m_libraries[i].getSymbol("InitializeAddin"))();
            }
            return true;
        } catch (const Poco::Exception&) {
            return false;
        }
    }

    // With three paths, the order {2, 0, 1} takes the third module down first. Each index must be
    // below the number of paths.
    bool Unload(const std::vector<std::size_t>& order) override
    {
        try {
            for (const std::size_t i : order) {
                // The exit function lives in the module's own code, so it must run before unload
                // can unmap it.
                reinterpret_cast<EntryPoint>(m_libraries[i].getSymbol("UnInitializeAddin"))();
                m_libraries[i].unload();
            }
            return true;
        } catch (const Poco::Exception&) {
            return false;
        }
    }

private:
    std::vector<std::string> m_paths;
    std::unique_ptr<Poco::SharedLibrary[]> m_libraries;  // not copyable, so not in a vector
};

class BoostDllPeer final : public Peer {
public:
    explicit BoostDllPeer(const std::vector<std::string>& paths)
        : m_paths(paths.begin(), paths.end()), m_libraries(paths.size())
    {
    }

    bool Load() override
    {
        try {
            for (std::size_t i = 0; i < m_paths.size(); ++i) {
                m_libraries[i].load(m_paths[i], boost::dll::load_mode::rtld_now | boost::dll::load_mode::rtld_local);
                // get throws when the name is not exported, so a missing entry ends in the catch
                // below just as a failed load does.
                m_libraries[i].get<void()>("InitializeAddin")();
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool Unload(const std::vector<std::size_t>& order) override
    {
        try {
            for (const std::size_t i : order) {
                m_libraries[i].get<void()>("UnInitializeAddin")();
                m_libraries[i].unload();
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    std::vector<boost::dll::fs::path> m_paths;
    std::vector<boost::dll::shared_library> m_libraries;
};

// One loader holds all the modules and finds them by path, so there is no library object per
// module and Unload turns each index back into its path.
class PocoClassLoaderPeer final : public Peer {
public:
    explicit PocoClassLoaderPeer(const std::vector<std::string>& paths) : m_paths(paths) {}

    bool Load() override
    {
        try {
            for (const std::string& path : m_paths) {
                m_loader.loadLibrary(path);
            }
            return true;
        } catch (const Poco::Exception&) {
            return false;
        }
    }

    bool Unload(const std::vector<std::size_t>& order) override
    {
        try {
            for (const std::size_t i : order) {
                // This must be the string that loadLibrary was given; a path the loader does not
                // know makes it throw, and Unload returns false.
                m_loader.unloadLibrary(m_paths[i]);
            }
            return true;
        } catch (const Poco::Exception&) {
            return false;
        }
    }

private:
    std::vector<std::string> m_paths;
    Poco::ClassLoader<PocoPeerPlugin> m_loader;
};

}  // namespace

std::unique_ptr<Peer> MakePocoSharedLibrary(const std::vector<std::string>& paths)
{
    return std::make_unique<PocoSharedLibraryPeer>(paths);
}

std::unique_ptr<Peer> MakeBoostDll(const std::vector<std::string>& paths)
{
    return std::make_unique<BoostDllPeer>(paths);
}

std::unique_ptr<Peer> MakePocoClassLoader(const std::vector<std::string>& paths)
{
    return std::make_unique<PocoClassLoaderPeer>(paths);
}

}  // namespace zant::bench
