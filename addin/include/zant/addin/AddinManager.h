// The add-in manager and the record of one add-in.
#pragma once

#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinExport.h"
#include "zant/addin/IAddinManager.h"
#include "zant/common/OwnerPtr.h"
#include "zant/common/WStringOrder.h"
#include "zant/platform/FileSystem.h"
#include "zant/platform/GuidUtils.h"

#include <string>
#include <vector>

namespace zant {

/// One add-in as its descriptor describes it; a value type.
class ZANT_ADDIN_MANAGER_API AddinInfo {
public:
    /// The empty record: empty texts, both flags false, no dependencies.
    AddinInfo();
    AddinInfo(const std::wstring& id, const std::wstring& company, const std::wstring& name,
              const Guid& moduleGroup, const std::wstring& modulePath, bool intrinsic, bool loadAtStartUp,
              const WStringSet& dependencies);
    AddinInfo(const AddinInfo& other);
    AddinInfo& operator=(const AddinInfo& other);
    ~AddinInfo();

    std::wstring GetId() const { return m_id; }
    std::wstring GetCompany() const { return m_company; }
    std::wstring GetName() const { return m_name; }
    /// The absolute path of the module file.
    std::wstring GetModulePath() const { return m_modulePath; }
    bool IsIntrinsic() const noexcept { return m_intrinsic; }
    bool IsLoadAtStartUp() const noexcept { return m_loadAtStartUp; }
    /// The ids this add-in depends on, ascending.
    const WStringSet& GetDependencies() const noexcept { return m_dependencies; }

private:
    std::wstring m_id;
    std::wstring m_company;
    std::wstring m_name;
    Guid m_moduleGroup;  // kept with the record; nothing reads it
    std::wstring m_modulePath;
    bool m_intrinsic;
    bool m_loadAtStartUp;
    WStringSet m_dependencies;
};

/// The one add-in manager of the process. Its registry only grows: no operation removes a
/// record. Warnings go through the platform's debug message service.
///
/// The manager's own logic throws nothing, and catches nothing that add-in code throws: an
/// exception from an entry point or an event handler reaches the caller, and on its way out the
/// search path is restored and no id is left marked as being loaded, resolved or unloaded. The
/// tables then say what had happened when it was thrown. InitializeAddin threw: the add-in is not
/// loaded and its module stays in the process, as when the entry is missing; a later load goes
/// through every step again. A handler of AddinLoaded threw: the add-in is loaded. UnInitializeAddin
/// or a handler of AddinUnloading threw: the module is not freed and the add-in is still loaded.
class ZANT_ADDIN_MANAGER_API AddinManager : public IAddinManager {
public:
    /// The one manager, made by the first call (thread-safe); the same pointer on every call.
    static IAddinManager* GetInstance();

    AddinResult LoadAddin(const std::wstring& id) override;
    void UninitializeAddins() override;
    AddinResult UnLoadAddin(const std::wstring& id, std::wstring* reason) override;
    std::vector<std::wstring> GetAllAddinIds() const override;
    bool GetAddinName(const std::wstring& id, std::wstring& name) const override;
    bool GetAddinCompany(const std::wstring& id, std::wstring& company) const override;
    bool IsLoadAtStartUpAddin(const std::wstring& id) const override;
    bool IsAddinLoaded(const std::wstring& id) const override;
    bool IsIntrinsicAddin(const std::wstring& id) const override;
    bool IsAddinInitialized(const std::wstring& id) const override;
    std::wstring GetAddinConfigDirectory() const override;
    bool SetAddinConfigDirectory(const std::wstring& directory) override;
    AddinResult LoadAddins(const WStringSet& directories) override;
    AddinResult LoadAddins(const std::wstring& directory) override;
    WStringSet GetExternalAddinConfigDirectories() const override;
    bool AddExternalAddinConfigDirectories(const WStringSet& directories) override;
    IAddinEvent* GetAddinEvent() override;
    bool GetAddinModulePath(const std::wstring& id, std::wstring& path) const override;
    bool GetAddinRelativeModulePath(const std::wstring& id, std::wstring& path) const override;

    /// Enters a record under its id. False for an id already registered, and then `message`
    /// receives "Addin id重复：" followed by the id; otherwise `message` is not touched.
    bool RegisterAddin(const AddinInfo& info, std::wstring& message);

    /// The registry's own record for `id`, or null; valid for the manager's life.
    const AddinInfo* FindAddin(const std::wstring& id) const;
    AddinInfo* FindAddin(const std::wstring& id);

    /// Reads one descriptor file. `valid` is true only for a complete record; otherwise the
    /// result is the empty record. Uses no state of the manager.
    AddinInfo ReadAddin(const std::wstring& descriptorPath, bool& valid) const;

    /// Walks `directory` depth first and registers every valid descriptor found (".addin").
    void ReadAddins(const std::wstring& directory);

    /// Loads one registered add-in after its dependencies.
    AddinResult LoadAddin(const AddinInfo& info);

    /// Loads the dependencies of `info` in ascending order; NotLoaded when the walk stopped at a
    /// cycle or at a dependency that is not registered.
    AddinResult LoadAddinDependencies(const AddinInfo& info);

    /// Whether the add-in may be unloaded now; `reason`, when not null, receives the refusal
    /// text of the three refusal rules, and only then.
    bool CanBeUnLoad(const std::wstring& id, std::wstring* reason) const;

    /// Calls the UnInitializeAddin entry of one add-in after those of its dependencies, once
    /// per UninitializeAddins call (`uninitializedIds` records the calls made).
    void UninitializeAddinImp(const std::wstring& id, WStringSet& uninitializedIds);

    AddinManager(const AddinManager&) = delete;
    AddinManager& operator=(const AddinManager&) = delete;

private:
    AddinManager();
    ~AddinManager() override;

    WStringMap<AddinInfo> TakeBatchCandidates(int missingModuleLine) const;
    void LoadBatch(const WStringMap<AddinInfo>& pendingAddins, int intrinsicFailedLine, int startUpFailedLine);
    void UninitializeAddinImp(const std::wstring& id, WStringSet& uninitializedIds, WStringSet& walking);
    AddinEvent* GetConcreteEvent() const;
    // The steps of a load after its dependencies: kept out of the frames that a dependency
    // chain stacks once per link.
    AddinResult LoadModuleOf(const AddinInfo& info, const std::wstring& id);

    WStringMap<ModuleHandle> m_addinModules;
    WStringMap<AddinInfo> m_addins;
    WStringSet m_intrinsicAddinIds;
    std::wstring m_initializeEntryName;
    std::wstring m_uninitializeEntryName;
    OwnerPtr<AddinEvent> m_addinEvent;
    std::wstring m_addinConfigDirectory;
    WStringSet m_externalAddinConfigDirectories;

    // Ids whose load or unload is under way: a call for the same id from the add-in's own
    // entry point or from an event handler is answered without recursing.
    WStringSet m_loadingAddinIds;
    WStringSet m_unloadingAddinIds;
};

}  // namespace zant
