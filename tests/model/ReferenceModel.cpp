// What the add-in manager should do, written from its documented behaviour alone.
#include "ReferenceModel.h"

#include "zant/platform/DirectoryIterator.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/StringUtil.h"

namespace zant::test::model {
namespace {

// Predicts in memory the result codes, warnings and recorded calls that each add-in operation
// should give. Reading directories fills a registry of records; a batch or a single request then
// goes through Load and LoadModule to Emit, while unloading runs the exit entry first and notifies
// the handlers afterwards. Sets of ids that are loading, resolving, unloading or uninitialising
// stop endless recursion when entry points and handlers call back in. Records and warnings pile up
// in order of occurrence until they are taken, so moving a statement can change the prediction.
// The search path is a plain string here; the process's own path stays as it is.
constexpr char kReadAddin[] = "zant::AddinManager::ReadAddin";
constexpr char kReadAddins[] = "zant::AddinManager::ReadAddins";
constexpr char kLoadAddin[] = "zant::AddinManager::LoadAddin";
constexpr char kDependencies[] = "zant::AddinManager::LoadAddinDependencies";
constexpr char kLoadAddins[] = "zant::AddinManager::LoadAddins";
constexpr char kCanBeUnLoad[] = "zant::AddinManager::CanBeUnLoad";
constexpr char kUnLoadAddin[] = "zant::AddinManager::UnLoadAddin";
constexpr char kUninitialize[] = "zant::AddinManager::UninitializeAddinImp";

// Tells whether the module itself can be loaded, not whether the add-in ends up loaded. NoInit and
// ThrowOtherInit count as loading because they fail later in LoadModule, with warnings 225 and
// 227, while a kind left out here ends at warning 231.
bool Loads(ModuleKind kind)
{
    return kind == ModuleKind::Shared || kind == ModuleKind::Copy || kind == ModuleKind::NoInit ||
           kind == ModuleKind::NoUninit || kind == ModuleKind::PathProbe || kind == ModuleKind::Listener ||
           kind == ModuleKind::ThrowOtherInit || kind == ModuleKind::ThrowOtherUninit ||
           kind == ModuleKind::Batcher || kind == ModuleKind::UninitAll;
}

// Builds the text shared by the load, unload and uninitialise warnings, so the three differ just
// in the id and the entry name.
std::wstring EntryThrew(const std::wstring& id, const wchar_t* entry)
{
    return L"插件" + id + L"的函数" + entry + L"抛出异常：" + kNotStdException;
}

}  // namespace

ReferenceModel::ReferenceModel(const std::vector<DescriptorPlan>& plans, std::wstring executableDirectory,
                               std::wstring path, std::wstring pathSeparator)
    : m_executableDirectory(std::move(executableDirectory)),
      m_pathSeparator(std::move(pathSeparator)),
      m_path(std::move(path))
{
    // Keeps pointers into the caller's vector, so that vector must outlive the model and must not
    // be resized. The position in m_specs is the descriptor number that ReadAddin looks up.
    for (const DescriptorPlan& plan : plans) {
        m_specs.push_back(&plan);
    }
}

std::vector<std::wstring> ReferenceModel::TakeRecords()
{
    std::vector<std::wstring> records;
    // Swapping with an empty vector hands the records over and leaves the member empty, so the
    // next call returns just what was added since.
    records.swap(m_records);
    return records;
}

std::vector<Warning> ReferenceModel::TakeWarnings()
{
    std::vector<Warning> warnings;
    warnings.swap(m_warnings);
    return warnings;
}

void ReferenceModel::Warn(int line, const char* function, const std::wstring& text)
{
    // The line and function are part of the prediction and are compared with what the manager
    // reports. The line also forms a coverage key, such as "warning 366".
    m_warnings.push_back(Warning{line, function, text});
    ++m_coverage["warning " + std::to_string(line)];
}

bool ReferenceModel::ModuleFileExists(const std::wstring& path) const
{
    return FileInfo(path).IsFile();
}

// Discovery: depth first, in the order the directory iterator gives.
void ReferenceModel::ReadAddins(const std::wstring& directory)
{
    if (!FileInfo(directory).IsDirectory()) {
        Warn(366, kReadAddins, directory + L"不存在");
        return;
    }
    for (DirectoryIterator entry(directory), end; entry != end; ++entry) {
        const std::wstring name = entry->GetName();
        // Without this skip the recursion would enter the same directory again through "." or
        // climb out through "..".
        if (name == L"." || name == L"..") {
            continue;
        }
        // The file test comes first, so a directory whose name ends in ".addin" is walked like any
        // other directory.
        if (entry->IsFile() && StringUtil::EndWith(name, L".addin")) {
            ReadAddin(entry->GetFullName(), name);
        } else if (entry->IsDirectory()) {
            ReadAddins(FilePath::Combine(directory, name));
        } else if (!entry->IsFile() && StringUtil::EndWith(name, L".addin") && !FileInfo(entry->GetFullName()).Exists()) {
            // A link to nothing under a descriptor's name; under any other name it is skipped.
            Warn(372, kReadAddins, L"Addin配置文件" + entry->GetFullName() + L"无法访问");
        }
    }
}

void ReferenceModel::ReadAddin(const std::wstring& fullName, const std::wstring& name)
{
    // Every descriptor of a sequence is "d<number>.addin"; other .addin files are not written.
    const DescriptorPlan& plan = *m_specs.at(std::stoul(name.substr(1)));
    // The outcome comes from the plan, not from parsing the file. For "d12.addin", substr(1) gives
    // "12.addin", stoul stops at the dot and the plan is number 12; a number past the end makes
    // at() throw.
    const std::wstring readFailure = L"从Addin配置文件" + fullName + L"中读取Addin信息失败";
    if (plan.kind == DescriptorKind::Malformed) {
        Warn(390, kReadAddins, readFailure);
        return;
    }
    if (plan.kind == DescriptorKind::TwoAddins) {
        // Two warnings in this order: the reader's own complaint, then the general one that the
        // directory walk adds for a failed descriptor.
        Warn(296, kReadAddin, L"Addin配置文件中只能有一个Plugin结点");
        Warn(390, kReadAddins, readFailure);
        return;
    }
    // The relative path is tried against the executable's directory first and the descriptor's
    // directory second. When neither holds the module, the warning names the second path.
    std::wstring modulePath = FilePath::GetAbsolutePath(plan.relativePath, m_executableDirectory);
    if (!ModuleFileExists(modulePath)) {
        modulePath = FilePath::GetAbsolutePath(plan.relativePath, FilePath(fullName).GetDirectoryName());
        if (!ModuleFileExists(modulePath)) {
            Warn(316, kReadAddin, modulePath + L"模块不存在");
            Warn(390, kReadAddins, readFailure);
            return;
        }
    }
    // The first descriptor with an id wins, and the registry does not shrink, so reading the same
    // directory again gives this warning for its registered add-ins. The module check comes
    // earlier, so a duplicate whose module is missing gives 316 and 390 instead.
    if (m_registry.count(plan.id) != 0) {
        Warn(386, kReadAddins, L"Addin id重复：" + plan.id);
        return;
    }
    ModelRecord& record = m_registry[plan.id];
    record.id = plan.id;
    record.company = plan.company;
    record.name = plan.name;
    record.modulePath = modulePath;
    record.intrinsic = plan.intrinsic;
    record.loadAtStartUp = plan.loadAtStartUp;
    record.dependencies.insert(plan.dependencies.begin(), plan.dependencies.end());
    // The record keeps the plan because the later steps take the module kind and the compiled id
    // from it.
    record.plan = &plan;
}

int ReferenceModel::LoadAddins(const IdSet& directories)
{
    for (const std::wstring& directory : directories) {
        ReadAddins(directory);
    }
    // The three numbers are the warning lines of this overload: missing module, failed intrinsic
    // add-in, failed start-up add-in.
    return Batch(413, 421, 434);
}

int ReferenceModel::LoadAddinsFrom(const std::wstring& directory)
{
    // A relative directory is resolved against the executable's directory, not the current one.
    ReadAddins(FilePath::GetAbsolutePath(directory, m_executableDirectory));
    return Batch(457, 475, 488);
}

// Loads what is registered but not yet loaded: intrinsic add-ins first, then those marked for
// start-up. Failures show up as warnings; the result is kSucceeded either way. The missingLine
// argument also tells the overloads apart, since 457 stands for the one that extends the search
// path.
int ReferenceModel::Batch(int missingLine, int intrinsicLine, int startUpLine)
{
    // A copy taken before anything loads. An entry point may run a nested batch that registers
    // more add-ins, and this batch does not take those up.
    IdMap<ModelRecord> pending;
    for (const auto& [id, record] : m_registry) {
        if (!IsLoaded(id)) {
            pending.emplace(id, record);
        }
        // Checked for loaded add-ins too, and a missing module stays in pending, so its later load
        // warns again with 200.
        if (!ModuleFileExists(record.modulePath)) {
            Warn(missingLine, kLoadAddins, record.modulePath + L"模块不存在");
        }
    }
    const std::wstring before = m_path;
    if (missingLine == 457) {
        // During each load LoadPath puts its own two directories in front of this, so the order is
        // then module directory, Teigha, FormatTranslator, Teigha, old path. With an empty old
        // path no separator is left at the end.
        m_path = FilePath::Combine(m_executableDirectory, L"FormatTranslator") + m_pathSeparator +
                 FilePath::Combine(m_executableDirectory, L"Teigha") + (m_path.empty() ? L"" : m_pathSeparator + m_path);
    }
    // A batch run from add-in code passes over the add-ins whose load is under way.
    const auto underWay = [this](const std::wstring& id) {
        const bool found = m_loading.count(id) != 0;
        // Adding 0 still creates the key, so the coverage lists this case even when it did not
        // occur.
        m_coverage["batch passed over a load under way"] += found ? 1 : 0;
        return found;
    };
    for (const auto& [id, record] : pending) {
        if (record.intrinsic && !underWay(id) && Load(record) != kSucceeded) {
            Warn(intrinsicLine, kLoadAddins, record.modulePath + L"插件加载失败！");
        }
    }
    for (const auto& [id, record] : pending) {
        if (record.intrinsic || !record.loadAtStartUp || underWay(id)) {
            continue;
        }
        // A failed start-up add-in gets a second try, and the first try's warnings stay. A
        // ThrowOtherInit module thus records "init:" twice and warns 227 twice before this one
        // warning. An add-in already loaded as a dependency succeeds at once.
        if (Load(record) != kSucceeded && Load(record) != kSucceeded) {
            Warn(startUpLine, kLoadAddins, record.modulePath + L"插件加载失败！");
        }
    }
    m_path = before;
    return kSucceeded;
}

int ReferenceModel::LoadAddin(const std::wstring& id)
{
    const auto found = m_registry.find(id);
    // An unknown id gives kNotFound without a warning.
    return found == m_registry.end() ? kNotFound : Load(found->second);
}

int ReferenceModel::Load(const ModelRecord& record)
{
    if (IsLoaded(record.id)) {
        return kSucceeded;
    }
    // Reached when an entry point starts a batch and one of the add-ins in it depends on the
    // add-in whose entry is still running. By then that add-in has left m_resolving, so the cycle
    // check in LoadDependencies does not catch it.
    if (m_loading.count(record.id) != 0) {
        ++m_coverage["load re-entered"];
        Warn(196, kLoadAddin, L"插件" + record.id + L"正在加载，不能在加载过程中再次加载");
        return kFailed;
    }
    m_loading.insert(record.id);
    const int result = LoadModule(record);
    // After a successful load the id is already gone, so this erase matters for the failing exits.
    m_loading.erase(record.id);
    return result;
}

int ReferenceModel::LoadModule(const ModelRecord& record)
{
    // The dependencies come before the file check, so they load even when this module turns out to
    // be missing. Their failure does not stop this load.
    LoadDependencies(record);
    if (!ModuleFileExists(record.modulePath)) {
        Warn(200, kLoadAddin, record.modulePath + L"模块不存在");
        return kNotFound;
    }
    const ModuleKind kind = record.plan->module;
    if (!Loads(kind)) {
        Warn(231, kLoadAddin, L"加载模块" + record.modulePath + L"失败");
        return kFailed;
    }
    if (kind == ModuleKind::NoInit) {
        Warn(225, kLoadAddin, L"获取函数InitializeAddin地址失败");
        return kFailed;
    }
    // The entry and the handlers run while the module's directory and "Teigha" are in front of
    // the path.
    const std::wstring before = m_path;
    // Set before the entry is recorded, because the path probe and the handlers report the path
    // they see. Each exit below has to put the old value back.
    m_path = LoadPath(record);
    // Entry calls are recorded under the id compiled into the module, while events and warnings
    // use the registered id.
    m_records.push_back(L"init:" + record.plan->compiledId);
    if (kind == ModuleKind::ThrowOtherInit) {
        Warn(227, kLoadAddin, EntryThrew(record.id, L"InitializeAddin"));
        m_path = before;
        return kFailed;
    }
    if (kind == ModuleKind::PathProbe) {
        m_records.push_back(L"path " + m_path + L":" + record.plan->compiledId);
    }
    if (kind == ModuleKind::Listener) {
        AddHandler(kListener);  // one handler per module, however many add-ins it serves
    }
    if (kind == ModuleKind::Batcher) {
        ++m_coverage["batch from an entry point"];
        // This add-in is still in m_loading and not yet in m_loaded, so the nested batch passes
        // over it. That batch's records come before the "batch" line, which is added once it has
        // returned.
        const IdSet directories = m_externalDirectories;
        m_records.push_back(L"batch " + std::to_wstring(LoadAddins(directories)) + L":" + record.plan->compiledId);
    }
    m_loaded.insert(record.id);
    // Both sets must be updated before Emit. Otherwise h3, which unloads and reloads the add-in
    // from inside the event, would run into warning 196 on the reload.
    m_loading.erase(record.id);  // the table answers from here on
    ++m_coverage["add-in loaded"];
    Emit(0, record.id);
    m_path = before;
    return kSucceeded;
}

// The search path while a module loads: its directory, then "Teigha" beside the executable,
// then what the path was.
std::wstring ReferenceModel::LoadPath(const ModelRecord& record) const
{
    return FilePath(record.modulePath).GetDirectoryName() + m_pathSeparator +
           FilePath::Combine(m_executableDirectory, L"Teigha") + (m_path.empty() ? L"" : m_pathSeparator + m_path);
}

// Loads the dependencies in id order and stops at the first cycle or unknown id, yet the add-in
// itself still goes on to load. If A and B need each other, loading A starts B, B finds A in
// m_resolving and warns 169, then B loads, and A after it.
void ReferenceModel::LoadDependencies(const ModelRecord& record)
{
    const std::wstring id = record.id;
    m_resolving.insert(id);
    for (const std::wstring& dependency : record.dependencies) {
        if (m_resolving.count(dependency) != 0) {
            Warn(169, kDependencies, L"ID为" + id + L"存在循环依赖");
            m_resolving.erase(id);
            return;
        }
        const auto found = m_registry.find(dependency);
        if (found == m_registry.end()) {
            Warn(173, kDependencies, L"ID为" + id + L"的依赖项" + dependency + L"不存在");
            m_resolving.erase(id);
            return;
        }
        Load(found->second);
    }
    m_resolving.erase(id);
}

// Calls the live handlers in order of adding. Dead entries are erased just in the outermost walk,
// because erasing in a nested one would shift the index an outer walk is holding.
void ReferenceModel::Emit(int type, const std::wstring& id)
{
    ++m_emitDepth;
    int called = 0;
    // By index: handlers may append entries while the walk runs, and those are called too.
    for (std::size_t i = 0; i < m_handlers.size();) {
        if (m_handlers[i].live) {
            // The position counts called handlers, not list slots: with a dead entry ahead of it,
            // h2 is still reported as number 1.
            CallHandler(m_handlers[i].handler, type, id, ++called);
            ++i;
        } else if (m_emitDepth == 1) {
            m_handlers.erase(m_handlers.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    --m_emitDepth;
}

void ReferenceModel::CallHandler(int handler, int type, const std::wstring& id, int position)
{
    ++m_coverage["handler called"];
    // The Listener module's own handler writes a shorter line, without the search path, and takes
    // no further action.
    if (handler == kListener) {
        m_records.push_back(L"event " + std::to_wstring(type) + L" " + id + L":Listener");
        return;
    }
    // What each test handler records: which handler, the type, the id and the search path.
    m_records.push_back(L"h" + std::to_wstring(handler) + L" " + std::to_wstring(type) + L" " + id +
                        (IsLoaded(id) ? L"" : L" <not loaded>") + L" path " + m_path);
    if (handler == kThrowingHandler) {
        ++m_coverage["handler threw"];
        // The exception becomes a warning and Emit goes on to the next handler. Type 0 is the load
        // event and type 1 the unload event.
        Warn(type == 0 ? 249 : 631, type == 0 ? kLoadAddin : kUnLoadAddin,
             L"插件" + id + (type == 0 ? L"的加载通知" : L"的卸载通知") + L"中第" + std::to_wstring(position) +
                 L"个事件处理器抛出异常：" + StringUtil::ToWString(kHandlerThrows));
    } else if (handler == kReloadingHandler && type == 0 && !m_reloading) {
        ++m_coverage["handler reloads"];
        // Set before the reload, whose own load event reaches h3 again; that second call is
        // recorded but does not act. An intrinsic add-in cannot be unloaded and stays loaded,
        // which gives "h3 reload 4 0".
        m_reloading = true;
        const int unloaded = UnLoadAddin(id, nullptr);
        const int reloaded = LoadAddin(id);
        m_records.push_back(L"h3 reload " + std::to_wstring(unloaded) + L" " + std::to_wstring(reloaded));
        m_reloading = false;
    } else if (handler == kUninitialisingHandler && type == 1 && !m_uninitialisingAll) {
        ++m_coverage["handler uninitialises all"];
        m_uninitialisingAll = true;
        // The add-in being unloaded is still counted as loaded and its exit entry has already
        // returned, so this can record a second "uninit:" for it.
        UninitializeAddins();
        m_records.push_back(L"h4 uninitialised");
        m_uninitialisingAll = false;
    }
}

// The order of the checks decides the answer: an intrinsic add-in is refused before a missing
// document manager is noticed. Three refusals fill in the reason; the two that warn leave it as it
// was.
bool ReferenceModel::CanBeUnLoad(const std::wstring& id, std::wstring* reason)
{
    const auto found = m_registry.find(id);
    if (found == m_registry.end()) {
        ++m_coverage["refusal: not registered"];
        if (reason != nullptr) {
            *reason = L"没找到插件" + id;
        }
        return false;
    }
    if (found->second.intrinsic) {
        ++m_coverage["refusal: intrinsic"];
        if (reason != nullptr) {
            *reason = L"内建插件" + id + L"不能卸载。";
        }
        return false;
    }
    if (!m_documentManager) {
        Warn(532, kCanBeUnLoad, L"pDocumentManager为空");
        return false;
    }
    // With no document open the schemas are not looked at, so a null entry among them goes
    // unreported.
    if (m_openDocuments == 0) {
        return true;
    }
    // The list order matters. With the entries A, null, asking about A gives the schema refusal
    // without a warning, while asking about B reaches the null entry and warns 540.
    for (const std::optional<std::wstring>& schema : m_schemas) {
        if (!schema) {
            Warn(540, kCanBeUnLoad, L"pNdbClassSchema为空");
            return false;
        }
        if (*schema == id) {
            ++m_coverage["refusal: defines a class schema"];
            if (reason != nullptr) {
                *reason = L"有文档打开时，包含数据定义的插件" + id + L"不能卸载。";
            }
            return false;
        }
    }
    return true;
}

int ReferenceModel::UnLoadAddin(const std::wstring& id, std::wstring* reason)
{
    if (!IsLoaded(id)) {
        return kNotLoaded;
    }
    if (m_unloading.count(id) != 0) {
        Warn(614, kUnLoadAddin, L"插件" + id + L"正在卸载，不能在卸载过程中再次卸载");
        return kRefused;
    }
    if (!CanBeUnLoad(id, reason)) {
        return kRefused;
    }
    const ModelRecord& record = m_registry.at(id);
    // Such an add-in loads normally but stays loaded, since there is no exit entry to call.
    if (record.plan->module == ModuleKind::NoUninit) {
        Warn(624, kUnLoadAddin, L"插件" + id + L"中没有找到函数UnInitializeAddin");
        return kFailed;
    }
    m_unloading.insert(id);
    if (!Uninitialize(record)) {
        Warn(626, kUnLoadAddin, EntryThrew(id, L"UnInitializeAddin"));
        m_unloading.erase(id);
        return kFailed;
    }
    // The event comes before the id leaves m_loaded, so handlers still see the add-in as loaded.
    // After a throwing exit entry there is no event and the add-in stays loaded.
    Emit(1, id);
    m_loaded.erase(id);
    m_unloading.erase(id);
    ++m_coverage["add-in unloaded"];
    return kSucceeded;
}

// Calls the add-in's UnInitializeAddin; false when it threw.
bool ReferenceModel::Uninitialize(const ModelRecord& record)
{
    // Marks the running entry. When a UninitAll module calls UninitializeAddins, the walk meets
    // this id and warns 575 instead of entering again.
    m_uninitializing.insert(record.id);
    m_records.push_back(L"uninit:" + record.plan->compiledId);
    const ModuleKind kind = record.plan->module;
    if (kind == ModuleKind::UninitAll) {
        ++m_coverage["UninitializeAddins from an entry point"];
        UninitializeAddins();
    }
    if (kind == ModuleKind::Listener) {
        // Add-ins served by this module share one handler, so uninitialising the first of them
        // silences it for the others too.
        RemoveHandler(kListener);
    }
    m_uninitializing.erase(record.id);
    if (kind == ModuleKind::ThrowOtherUninit) {
        ++m_coverage["UnInitializeAddin threw"];
        return false;
    }
    return true;
}

// Runs exit entries but sends no events and leaves m_loaded alone, so the add-ins still count as
// loaded and a later call runs their entries again. The done set belongs to one call; a nested
// call starts with its own.
void ReferenceModel::UninitializeAddins()
{
    IdSet done;
    IdSet walking;
    for (const auto& entry : m_registry) {
        UninitializeOne(entry.first, done, walking);
    }
}

// Dependencies first. A dependency whose own walk is under way (a cycle) is passed over.
void ReferenceModel::UninitializeOne(const std::wstring& id, IdSet& done,
                                     IdSet& walking)
{
    if (walking.count(id) != 0) {
        ++m_coverage["cycle passed over while uninitialising"];
        return;
    }
    if (done.count(id) != 0) {
        return;
    }
    if (m_uninitializing.count(id) != 0) {
        Warn(575, kUninitialize, L"插件" + id + L"正在卸载，不能在卸载过程中再次卸载");
        return;
    }
    // CanBeUnLoad is asked first, so its warnings appear even for add-ins that are not loaded.
    if (!CanBeUnLoad(id, nullptr) || !IsLoaded(id)) {
        return;
    }
    const ModelRecord& record = m_registry.at(id);
    walking.insert(id);
    for (const std::wstring& dependency : record.dependencies) {
        if (m_registry.count(dependency) == 0) {
            Warn(587, kUninitialize, L"ID为" + id + L"的依赖项" + dependency + L"不存在");
            // The add-in is given up without its entry being called, though dependencies visited
            // before the unknown one stay uninitialised.
            walking.erase(id);
            return;
        }
        UninitializeOne(dependency, done, walking);
    }
    walking.erase(id);
    if (record.plan->module == ModuleKind::NoUninit) {
        // The id does not enter done, so an add-in reached directly and again through a dependent
        // warns twice.
        Warn(599, kUninitialize, L"插件" + id + L"中没有找到函数UnInitializeAddin");
        return;
    }
    // True when this call placed the mark itself. If UnLoadAddin placed it earlier, it must
    // survive until that unload ends, so it is not erased below.
    const bool insideUnload = m_unloading.insert(id).second;
    if (!Uninitialize(record)) {
        Warn(601, kUninitialize, EntryThrew(id, L"UnInitializeAddin"));
    }
    if (insideUnload) {
        m_unloading.erase(id);
    }
    ++m_coverage["add-in uninitialised"];
    done.insert(id);
}

bool ReferenceModel::AddHandler(int handler)
{
    for (const Entry& entry : m_handlers) {
        if (entry.live && entry.handler == handler) {
            return false;
        }
    }
    // A dead entry with the same number does not count as a duplicate, so a handler that is added
    // again goes to the end of the list.
    m_handlers.push_back(Entry{handler, true});
    return true;
}

bool ReferenceModel::RemoveHandler(int handler)
{
    for (Entry& entry : m_handlers) {
        if (entry.live && entry.handler == handler) {
            entry.live = false;  // cleared, not unlinked: an Emit may be walking the list
            return true;
        }
    }
    return false;
}

void ReferenceModel::DestroyHandler(int handler)
{
    RemoveHandler(handler);  // a destroyed handler is never called again
}

bool ReferenceModel::SetAddinConfigDirectory(const std::wstring& directory)
{
    const std::size_t first = directory.find_first_not_of(L' ');
    // Trims spaces at both ends: "  cfg " has its first other character at 2 and its last at 4,
    // giving three characters, "cfg". Text of spaces alone becomes empty, and ConfigDirectory then
    // answers "plugin_config".
    m_configDirectory = first == std::wstring::npos ? std::wstring()
                                                    : directory.substr(first, directory.find_last_not_of(L' ') - first + 1);
    return true;
}

bool ReferenceModel::AddExternalAddinConfigDirectories(const IdSet& directories)
{
    // Adds to the earlier directories, as they are and untrimmed. The Batcher module's entry loads
    // from this set.
    m_externalDirectories.insert(directories.begin(), directories.end());
    return true;
}

}  // namespace zant::test::model
