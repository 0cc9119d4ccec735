// What the add-in manager should do, kept small and written from its documented behaviour
// alone. Path arithmetic, file existence and the order of directory entries are asked of the
// platform library, as the manager asks them; everything the manager decides is decided here.
#pragma once

#include "AddinSet.h"

#include "zant/test/Warnings.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zant::test::model {

/// Result codes, as numbers.
enum : int { kSucceeded = 0, kNotLoaded = 2, kNotFound = 3, kRefused = 4, kFailed = 5 };

/// The handler that the Listener module keeps, among the test's own handlers 0 to 4.
constexpr int kListener = 100;

/// What the test's own handlers do besides recording the call: h2 then throws; h3, hearing of
/// a load, unloads the add-in and loads it again; h4, hearing of an unload, calls
/// UninitializeAddins. Neither h3 nor h4 acts again while it is acting.
constexpr int kThrowingHandler = 2;
constexpr int kReloadingHandler = 3;
constexpr int kUninitialisingHandler = 4;
constexpr int kHandlerCount = 5;

/// What h2 throws, and what an add-in module throws that is no std::exception.
inline constexpr const char kHandlerThrows[] = "h2 threw";
inline constexpr const wchar_t kNotStdException[] = L"非std::exception类型的异常";

/// Texts in the order of their UTF-16 code units as unsigned numbers, whatever the width of
/// wchar_t (on Linux a character past U+FFFF is one unit of wchar_t but two of UTF-16).
struct Utf16Order {
    static std::vector<unsigned> Units(const std::wstring& text)
    {
        std::vector<unsigned> units;
        for (const wchar_t c : text) {
            const unsigned code = static_cast<unsigned>(c);
            if (code > 0xFFFF) {
                units.push_back(0xD800 + ((code - 0x10000) >> 10));
                units.push_back(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                units.push_back(code & 0xFFFF);
            }
        }
        return units;
    }
    bool operator()(const std::wstring& a, const std::wstring& b) const { return Units(a) < Units(b); }
};

using IdSet = std::set<std::wstring, Utf16Order>;
template <typename T>
using IdMap = std::map<std::wstring, T, Utf16Order>;

struct ModelRecord {
    std::wstring id, company, name, modulePath;
    bool intrinsic = false;
    bool loadAtStartUp = false;
    IdSet dependencies;
    const DescriptorPlan* plan = nullptr;
};

class ReferenceModel {
public:
    ReferenceModel(const std::vector<DescriptorPlan>& plans, std::wstring executableDirectory, std::wstring path,
                   std::wstring pathSeparator);

    // The operations, with the results the manager should give.
    int LoadAddins(const IdSet& directories);
    int LoadAddinsFrom(const std::wstring& directory);
    int LoadAddin(const std::wstring& id);
    int UnLoadAddin(const std::wstring& id, std::wstring* reason);
    void UninitializeAddins();
    bool CanBeUnLoad(const std::wstring& id, std::wstring* reason);
    bool AddHandler(int handler);
    bool RemoveHandler(int handler);
    void DestroyHandler(int handler);
    void OpenDocument() { ++m_openDocuments; }
    void CloseDocument() { --m_openDocuments; }
    void SetDocumentManager(bool present) { m_documentManager = present; }
    void AddSchema(const std::optional<std::wstring>& addinId) { m_schemas.push_back(addinId); }
    void RemoveSchema(std::size_t index) { m_schemas.erase(m_schemas.begin() + static_cast<std::ptrdiff_t>(index)); }
    bool SetAddinConfigDirectory(const std::wstring& directory);
    bool AddExternalAddinConfigDirectories(const IdSet& directories);

    // What the queries should answer.
    const IdMap<ModelRecord>& Registry() const { return m_registry; }
    bool IsLoaded(const std::wstring& id) const { return m_loaded.count(id) != 0; }
    std::wstring ConfigDirectory() const { return m_configDirectory.empty() ? L"plugin_config" : m_configDirectory; }
    const IdSet& ExternalDirectories() const { return m_externalDirectories; }
    const std::wstring& SearchPath() const { return m_path; }
    int OpenDocuments() const { return m_openDocuments; }
    const std::vector<std::optional<std::wstring>>& Schemas() const { return m_schemas; }

    /// What should have been recorded (entry calls, handler calls) and warned since the last Take.
    std::vector<std::wstring> TakeRecords();
    std::vector<Warning> TakeWarnings();

    /// How often each kind of outcome came up, to show what the random sequences reach.
    const std::map<std::string, long>& Coverage() const { return m_coverage; }

private:
    void Warn(int line, const char* function, const std::wstring& text);
    void ReadAddins(const std::wstring& directory);
    void ReadAddin(const std::wstring& fullName, const std::wstring& name);
    int Batch(int missingLine, int intrinsicLine, int startUpLine);
    int Load(const ModelRecord& record);
    void LoadDependencies(const ModelRecord& record);
    bool Uninitialize(const ModelRecord& record);
    int LoadModule(const ModelRecord& record);
    void CallHandler(int handler, int type, const std::wstring& id, int position);
    std::wstring LoadPath(const ModelRecord& record) const;
    void Emit(int type, const std::wstring& id);
    void UninitializeOne(const std::wstring& id, IdSet& done, IdSet& walking);
    bool ModuleFileExists(const std::wstring& path) const;

    std::vector<const DescriptorPlan*> m_specs;  // by descriptor number
    std::wstring m_executableDirectory;
    std::wstring m_pathSeparator;
    std::wstring m_path;  // the search path as the manager should have it at this moment

    IdMap<ModelRecord> m_registry;
    IdSet m_loaded;
    IdSet m_resolving;
    IdSet m_loading;         // loads under way, until the add-in enters the table
    IdSet m_unloading;       // unloads under way
    IdSet m_uninitializing;  // add-ins whose UnInitializeAddin runs
    // The event's list in the order of adding: a removed or destroyed handler's entry stays
    // (dead) until the outermost Emit passes it, so handlers may change the list while it runs.
    struct Entry {
        int handler;
        bool live;
    };
    std::vector<Entry> m_handlers;
    int m_emitDepth = 0;
    bool m_reloading = false;       // h3 is acting
    bool m_uninitialisingAll = false;  // h4 is acting
    int m_openDocuments = 0;
    bool m_documentManager = true;
    std::vector<std::optional<std::wstring>> m_schemas;  // the schema list; nullopt is a null entry
    std::wstring m_configDirectory;
    IdSet m_externalDirectories;

    std::vector<std::wstring> m_records;
    std::vector<Warning> m_warnings;
    std::map<std::string, long> m_coverage;
};

}  // namespace zant::test::model
