// The add-in manager and the record of one add-in.
#pragma once

#include "zant/addin/AddinCrashGuard.h"
#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinExport.h"
#include "zant/addin/AddinLoadObserver.h"
#include "zant/addin/IAddinManager.h"
#include "zant/common/OwnerPtr.h"
#include "zant/common/WStringOrder.h"
#include "zant/platform/FileSystem.h"
#include "zant/platform/GuidUtils.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zant {

namespace detail {
class ManagerState;
}  // namespace detail

/// One add-in as its descriptor describes it; a value type.
class ZANT_ADDIN_MANAGER_API AddinInfo {
public:
    /// The empty record: empty texts, both flags false, no dependencies.
    AddinInfo();
    AddinInfo(const std::wstring& id, const std::wstring& company, const std::wstring& name,
              const Guid& moduleGroup, const std::wstring& modulePath, bool intrinsic, bool loadAtStartUp,
              const WStringSet& dependencies);
    /// The same record made from texts and a set that it takes over.
    AddinInfo(std::wstring&& id, std::wstring&& company, std::wstring&& name, const Guid& moduleGroup,
              std::wstring&& modulePath, bool intrinsic, bool loadAtStartUp, WStringSet&& dependencies) noexcept;
    AddinInfo(const AddinInfo& other);
    AddinInfo& operator=(const AddinInfo& other);
    /// Takes over the other record's texts and set; the other is left valid but unspecified.
    AddinInfo(AddinInfo&& other) noexcept;
    AddinInfo& operator=(AddinInfo&& other) noexcept;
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
    friend class AddinManager;  // the registry reads a record's id where it lies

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
/// record. Warnings go through the platform's debug message service (warnings.md, installed with
/// these headers in share/doc/libzantaddin-dev/).
///
/// Nothing leaves a manager call as a C++ exception, not even what add-in code throws: the entry
/// points and the event handlers run inside a catch, what they throw is warned about (the
/// add-in, the entry or the handler's position, the exception's text), and the call goes on with
/// the search path restored and no id left marked as being loaded, resolved or unloaded.
/// InitializeAddin threw: that load is Failed, the add-in is not loaded and not announced, its
/// module stays in the process (as when the entry is missing), and a batch or a dependency walk
/// goes on as after any failed load. UnInitializeAddin threw: UnLoadAddin is Failed, the module
/// is not freed and the add-in stays loaded, unannounced; UninitializeAddins counts the entry as
/// called and goes on. A handler threw: the other handlers are still called and the result is
/// what it would have been.
///
/// One thread at a time: the first call on a thread with no other thread inside takes the
/// manager until it returns, and add-in code calling back on that thread goes in as usual. A call
/// from another thread meanwhile is refused (it does not wait: an InitializeAddin that waits for a
/// thread calling the manager would then never return): warning 105 names both operations, the
/// call touches nothing and gives what tells its caller that nothing was done. LoadAddin, both
/// LoadAddins, LoadAddinDependencies and UnLoadAddin give Refused (UnLoadAddin writes no reason:
/// the warning gives it); UninitializeAddins, ReadAddins and UninitializeAddinImp do nothing; the
/// queries answer as for an id that is not registered (false, an empty list, a null record, their
/// outputs untouched); GetAddinConfigDirectory and GetExternalAddinConfigDirectories give the
/// settings' initial values ("plugin_config", the empty set); SetAddinConfigDirectory and
/// AddExternalAddinConfigDirectories give true, as when nothing changes, and change nothing;
/// RegisterAddin gives false and leaves `message` untouched. The host additions below follow the
/// same rule. GetAddinEvent and ReadAddin read nothing that changes and are never refused. The
/// event is not the manager's: its AddHandler and RemoveHandler keep to no thread, so a host adds
/// and removes handlers on the thread that calls the manager, or while no call is under way.
///
/// Add-in code, and the host's warning handler, may end the thread (pthread_exit, or a
/// cancellation acted on; POSIX threads that unwind, see docs/porting.md): that unwinding, like
/// any exception not of C++, passes through the manager, which puts the search path back, leaves no id marked as being loaded or
/// unloaded and lets go of the thread's hold on the manager, so another thread can use it. The
/// step cut short counts as not done: an InitializeAddin that ends its thread leaves the add-in
/// not loaded (its module stays in the process), an UnInitializeAddin leaves it loaded, and a
/// handler ends the announcement there (an add-in just loaded stays loaded, one being unloaded is
/// not freed). While the manager's own code runs, the calling thread's cancellation is held off:
/// a cancel requested meanwhile is acted on in add-in code (entry points and handlers run with the
/// caller's cancellation state) or at the caller's next cancellation point after the call; the
/// warning handler runs with it held off, but for the warning about a handler that threw, which
/// comes between two handlers.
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
    /// The same, taking the record over instead of copying it; on refusal `info` is unchanged.
    bool RegisterAddin(AddinInfo&& info, std::wstring& message);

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

    // Additions for hosts beside the interface: when none is used, the manager behaves exactly
    // as the interface says. Process-wide, like the manager. Called while another thread is
    // inside the manager they are refused like its operations (warning 105): the setters change
    // nothing and EnableCrashGuard and EnableDescriptorCache give false (`lastRun` untouched);
    // the getters give the initial values (no observer, the guard off, no disabled ids, the
    // cache off).

    /// Attaches the one load observer (null detaches it). Not owned. With none attached the
    /// manager's loads and unloads pay one pointer test each. Attached through this overload, a
    /// diagnostics observer hears only IAddinLoadObserver's calls.
    static void SetLoadObserver(IAddinLoadObserver* observer);
    /// Attaches a diagnostics observer as the one load observer: it hears the load observer's
    /// calls with each step's cause and records, every record as it is made, and each descriptor
    /// discovery reads. Replaces whichever observer was attached.
    static void SetLoadObserver(IAddinDiagnosticsObserver* observer);
    /// Detaches the observer, of either kind.
    static void SetLoadObserver(std::nullptr_t);
    static IAddinLoadObserver* GetLoadObserver();

    /// Enables the crash guard with a journal file. While add-in code runs the journal names the
    /// add-in and the step (its module loading, its InitializeAddin, the handlers of its
    /// AddinLoaded event, its UnInitializeAddin, the handlers of its AddinUnloading event, its
    /// module being freed by UnLoadAddin), and it names the step a nested load interrupted again
    /// once that load is done, and nothing once the step has returned: one positioned write of a
    /// small record per change, no flush, which survives the process being killed (not the
    /// machine losing power). Ids and names are kept whole, however long.
    /// The file is created when missing (its space reserved for real), its directory never: a path
    /// whose directory does not exist gives 715 (the host makes its settings directory first,
    /// with the permissions it wants). An existing file is used
    /// only when it is a journal (empty, or starting with the journal's header), a regular file
    /// owned by the effective user with one link; the last component of the path is never
    /// followed as a link. The process holds the journal until DisableCrashGuard or its end (the
    /// system drops the hold when it dies): one process per journal.
    /// `lastRun`, when not null, receives what the journal held: the step under way when the last
    /// process using it died, or step None after a clean end (or when its record is damaged). The
    /// journal is then cleared.
    /// False, with a warning, the guard off, `lastRun` left as it was and the file left byte for
    /// byte as it was (a file this call created is removed again), when the file cannot be opened
    /// or created (715), is not a journal (717), is a link (719), is another user's or has more
    /// than one link (721), is held by another process (723), or its space cannot be reserved
    /// (725, a full disk). A write that fails later (a journal shortened by another process on a
    /// full disk) switches the guard off with a warning (727); the host goes on. A second call
    /// switches to the new file.
    static bool EnableCrashGuard(const std::wstring& journalPath, AddinGuardRecord* lastRun = nullptr);
    /// Switches the guard off and closes the journal (left cleared unless a step is under way).
    static void DisableCrashGuard();
    /// Reads what the journal at `journalPath` holds without taking, locking or changing it (a
    /// journal another process holds can be read): true with `record` its record (step None when
    /// it names nothing under way, or its record is damaged) and `held`, when not null, whether a
    /// process holds the journal now (its record is then a step under way, not a death); false,
    /// `record` and `held` left as they were, with a warning when it cannot be opened (729), is
    /// not a journal (717) or is a link (719). Nothing else changes: the guard, if on, stays on
    /// its own journal.
    static bool ReadCrashJournal(const std::wstring& journalPath, AddinGuardRecord& record, bool* held = nullptr);
    static bool IsCrashGuardEnabled();

    /// The ids to pass over: neither batch nor LoadAddin loads them (LoadAddin gives NotLoaded),
    /// one warning for each passed-over load (lines 711, 713; once per add-in in a batch), and
    /// their dependants are loaded as after a dependency that failed to load. An add-in already
    /// loaded stays loaded. Replaces the earlier set; an empty set disables nothing.
    static void SetDisabledAddins(const WStringSet& ids);
    static WStringSet GetDisabledAddins();

    /// Enables the descriptor cache with a file (made absolute against the current directory):
    /// from now on discovery (ReadAddins, both LoadAddins) takes the texts of a descriptor whose
    /// file is unchanged since a start read it from the cache instead of reading and parsing the
    /// file again, and writes the cache anew after its reading when what it found differs. The
    /// registry, the warnings (texts, lines, functions, order) and what a load observer hears are
    /// those of discovery without the cache, always: the cache holds only what a descriptor's own
    /// bytes say (its texts as written), never whether its module exists, where it resolves, which
    /// of two descriptors with one id wins or anything else of the surroundings, which are worked
    /// out on every start; a descriptor that did not give a complete record is read every time.
    /// A file counts as unchanged only when its status now is the one it had when it was read
    /// (size, modification and change times at full resolution, file number and device or
    /// volume), and a reading is kept only when those times lie more than two seconds before the
    /// walk that read it began, after 1980 and not both on whole seconds: a change made later
    /// always shows, whatever the file system's time granularity, and a pinned time is never
    /// trusted. The cache is kept for one installation: the library's version and build, the
    /// cache's format, the host executable's path and status, and the directories walked, in the
    /// order first walked, must all be those of the start that wrote it. It is read once, here,
    /// and only when it is a regular file of the effective user's that no one else may write,
    /// never through a link (POSIX); it is written whole through a new file beside it and an
    /// atomic replace, so that two processes writing at once leave the whole file of the last.
    /// A cache that is missing, of another version, build, format or executable is simply not
    /// used; one that is damaged (short, failing its checksum, malformed: 783), cannot be read or
    /// is too large for memory (781) or was written for another executable (785) is not used,
    /// with a warning; another program's file there (789, known by its first bytes) is left as it
    /// is; one that cannot be written is warned about once (787). Discovery then reads every file, as
    /// without a cache: never fewer add-ins. At most one warning of its own per enabling. False,
    /// and nothing changed, for an empty path (or when refused); otherwise true, the cache on. A
    /// second call switches to the new file. With the cache off, discovery pays one flag test.
    static bool EnableDescriptorCache(const std::wstring& cachePath);
    /// Switches the descriptor cache off; its file stays as it is.
    static void DisableDescriptorCache();
    static bool IsDescriptorCacheEnabled();

    AddinManager(const AddinManager&) = delete;
    AddinManager& operator=(const AddinManager&) = delete;

private:
    friend class detail::ManagerState;  // the manager's own state, and the steps that use it

    AddinManager();
    ~AddinManager() override;

    // The unguarded forms the manager's own steps use, already inside a guarded call.
    const AddinInfo* FindRecord(const std::wstring& id) const;
    AddinInfo* FindRecord(const std::wstring& id);
    bool Register(AddinInfo&& info, std::wstring& message);
    void ReadDescriptors(const std::wstring& directory);
    AddinResult LoadRecord(const AddinInfo& info);
    AddinResult LoadDependencies(const AddinInfo& info);
    bool MayUnload(const std::wstring& id, std::wstring* reason) const;

    WStringMap<ModuleHandle> m_addinModules;
    WStringMap<AddinInfo> m_addins;
    WStringSet m_intrinsicAddinIds;
    std::wstring m_initializeEntryName;
    std::wstring m_uninitializeEntryName;
    OwnerPtr<AddinEvent> m_addinEvent;
    std::wstring m_addinConfigDirectory;
    WStringSet m_externalAddinConfigDirectories;

    // Everything else the manager keeps (the thread inside it, the ids under way, the load
    // observer's and the crash guard's state, the disabled list) is the library's own affair.
    std::unique_ptr<detail::ManagerState> m_state;
};

}  // namespace zant
