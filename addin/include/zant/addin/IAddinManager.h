// The exported interface of the add-in manager and its result codes.
#pragma once

#include "zant/addin/AddinExport.h"
#include "zant/common/WStringOrder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zant {

class IAddinEvent;

/// The result of loading and unloading. No operation produces 1.
enum AddinResult : std::int32_t {
    Succeeded = 0,  // done, or nothing to do
    NotLoaded = 2,  // not loaded; or a dependency walk stopped at a cycle or a missing dependency;
                    // or (LoadAddin) the add-in is on the host's disabled list
    NotFound = 3,   // the id is not registered, or the module file does not exist
    Refused = 4,    // the add-in may not be unloaded now; or another thread is inside the manager,
                    // and the call did nothing
    Failed = 5,     // a module failed to load or free, an entry point or the event is missing
};

/// The add-in manager as hosts and add-ins see it. One per process (Get); all work happens in
/// these operations on the caller's thread, one thread at a time: a call made while another
/// thread is inside the manager is refused with a warning and does nothing (AddinManager says
/// what each operation then gives). The order of the virtual operations is fixed: modules
/// compiled elsewhere call them through this table.
class ZANT_ADDIN_MANAGER_API IAddinManager {
public:
    IAddinManager();
    IAddinManager(const IAddinManager&);
    IAddinManager& operator=(const IAddinManager&);

    /// Loads the registered add-in with this id, its dependencies first. NotFound at once for
    /// an id that is not registered. Asked from add-in code while that add-in's load is under way
    /// (from its own InitializeAddin, say), it gives Failed with a warning and loads nothing:
    /// the load under way goes on.
    virtual AddinResult LoadAddin(const std::wstring& id) = 0;

    /// Calls the UnInitializeAddin entry of every loaded add-in that may be unloaded, each at
    /// most once, dependencies first; frees nothing.
    virtual void UninitializeAddins() = 0;

    /// Uninitialises, announces and frees one loaded add-in. `reason`, when not null, receives
    /// the refusal text, and only on refusal. Asked from add-in code while that add-in's unload
    /// or uninitialisation is under way, it gives Refused with a warning (and no reason text).
    virtual AddinResult UnLoadAddin(const std::wstring& id, std::wstring* reason) = 0;

    /// Every registered id, in ascending order.
    virtual std::vector<std::wstring> GetAllAddinIds() const = 0;

    /// The add-in's display name; `name` is replaced only when the id is registered.
    virtual bool GetAddinName(const std::wstring& id, std::wstring& name) const = 0;

    /// The add-in's company text; `company` is replaced only when the id is registered.
    virtual bool GetAddinCompany(const std::wstring& id, std::wstring& company) const = 0;

    virtual bool IsLoadAtStartUpAddin(const std::wstring& id) const = 0;

    /// Whether the add-in's module is loaded and initialised (it has a loaded-module entry).
    virtual bool IsAddinLoaded(const std::wstring& id) const = 0;

    virtual bool IsIntrinsicAddin(const std::wstring& id) const = 0;

    /// The same answer as IsAddinLoaded.
    virtual bool IsAddinInitialized(const std::wstring& id) const = 0;

    /// The configuration directory; "plugin_config" when none was set.
    virtual std::wstring GetAddinConfigDirectory() const = 0;

    /// Stores the directory, trimmed. Always true (refused, it stores nothing).
    virtual bool SetAddinConfigDirectory(const std::wstring& directory) = 0;

    /// Reads the descriptors under each directory (ascending, unchanged), then loads the
    /// intrinsic add-ins and the start-up add-ins. Succeeded, unless refused (another thread is
    /// inside the manager).
    virtual AddinResult LoadAddins(const WStringSet& directories) = 0;

    /// The same for one directory, resolved against the executable's directory.
    virtual AddinResult LoadAddins(const std::wstring& directory) = 0;

    /// A copy of the external configuration directories.
    virtual WStringSet GetExternalAddinConfigDirectories() const = 0;

    /// Adds directories to the external set, untrimmed. Always true (refused, it adds nothing).
    virtual bool AddExternalAddinConfigDirectories(const WStringSet& directories) = 0;

    /// The manager's add-in event: the same object for the manager's whole life, never null.
    virtual IAddinEvent* GetAddinEvent() = 0;

    /// The absolute path of the add-in's module; `path` is replaced only when the id is registered.
    virtual bool GetAddinModulePath(const std::wstring& id, std::wstring& path) const = 0;

    /// The module's path relative to the executable's directory, computed on each call.
    virtual bool GetAddinRelativeModulePath(const std::wstring& id, std::wstring& path) const = 0;

    virtual ~IAddinManager() = 0;

    /// The one manager of the process, made by the first call; never null, never to be deleted.
    static IAddinManager* Get();
};

}  // namespace zant
