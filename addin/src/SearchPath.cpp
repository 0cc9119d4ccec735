// The module search path and its scope guard.
#include "zant/addin/internal/SearchPath.h"

#include "zant/platform/FilePath.h"
#include "zant/platform/internal/Environment.h"

#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace zant::detail {

const std::wstring& PathVariable()
{
    // Named at every load; longer than the texts a string keeps without allocating.
    static const std::wstring name = os::PathVariableName();
    return name;
}

std::wstring GetEnvironmentValue(const std::wstring& name)
{
    if (name.empty()) {
        return std::wstring();
    }
    return os::ReadEnvironmentVariable(name);
}

std::wstring PrependToPath(const std::wstring& directory)
{
    return PrependToPathValue(directory, GetEnvironmentValue(PathVariable()));
}

std::wstring PrependToPathValue(const std::wstring& directory, const std::wstring& rest)
{
    std::wstring result;
    result.reserve(directory.size() + 1 + rest.size());  // one allocation for the joined text
    result = directory;
    if (!rest.empty()) {
        result += os::PathListSeparator();
        result += rest;
    }
    return result;
}

EnvironmentVariableGuard::EnvironmentVariableGuard(const std::wstring& name, const std::wstring& value)
    : m_variableName(name)
{
    if (m_variableName.empty()) {
        return;
    }
    m_savedValue = GetEnvironmentValue(m_variableName);
    // Both settings made ready before the variable changes: a failure to allocate leaves the
    // environment as it was, and the destructor only hands over the ready restore. The restore
    // is the variable as it was found: a variable that did not exist is removed again, not left
    // set and empty (to a shell's search an empty search path is the current directory).
    m_restore = os::PrepareCurrentEnvironmentVariable(m_variableName);
    os::SetPreparedEnvironmentVariable(os::PrepareEnvironmentVariable(m_variableName, value));
}

EnvironmentVariableGuard::~EnvironmentVariableGuard()
{
    if (m_restore != nullptr) {
        os::SetPreparedEnvironmentVariable(m_restore);
    }
}

namespace {

// A load's setting, by the value it found and the module path: the directories are a function
// of the path and of the "Teigha" directory, which the settings keep once for all of them (a
// changed one, which only the tool's override makes, starts them afresh). The key views the path
// its setting keeps, so that a look-up copies nothing.
struct ModuleSetting {
    std::wstring modulePath;
    const os::EnvironmentText* text;
};

struct ModuleKey {
    const os::EnvironmentText* found;
    std::wstring_view modulePath;
    bool operator==(const ModuleKey& other) const { return found == other.found && modulePath == other.modulePath; }
};

struct ModuleKeyHash {
    std::size_t operator()(const ModuleKey& key) const noexcept
    {
        return std::hash<std::wstring_view>()(key.modulePath) ^ (std::hash<const void*>()(key.found) * 31);
    }
};

struct ModuleSettings {
    std::wstring teighaDirectory;
    std::unordered_map<ModuleKey, std::unique_ptr<ModuleSetting>, ModuleKeyHash> byModule;
};

// Loads run on the caller's one thread at a time (the manager's rule); the environment layer
// never frees a setting, so what this keeps stays valid, and it grows with the distinct modules
// and values found as the layer's texts do.
ModuleSettings& KnownModuleSettings()
{
    static auto* const settings = new ModuleSettings();
    return *settings;
}

}  // namespace

// The one reading of the variable: while it holds the text the layer set last (an enclosing
// load's or batch's), that text is both the value found and its restore, with nothing converted.
// A variable found absent is removed again on the way out, and the settings in front of it hold
// the directories alone, with no empty element after them.
SearchPathScope::SearchPathScope() : m_restore(os::PrepareCurrentEnvironmentVariable(PathVariable())) {}

SearchPathScope::~SearchPathScope()
{
    if (m_changed) {
        os::SetPreparedEnvironmentVariable(m_restore);
    }
}

std::wstring SearchPathScope::Found() const
{
    return os::PreparedValue(m_restore);
}

void SearchPathScope::PutModuleInFront(const std::wstring& modulePath, const std::wstring& teighaDirectory)
{
    if (m_restore == nullptr) {
        return;
    }
    ModuleSettings& settings = KnownModuleSettings();
    if (settings.teighaDirectory != teighaDirectory) {
        std::wstring teigha = teighaDirectory;  // the copy first: a failure leaves the settings whole
        settings.byModule.clear();
        settings.teighaDirectory.swap(teigha);
    }
    const auto known = settings.byModule.find(ModuleKey{m_restore, modulePath});
    if (known != settings.byModule.end()) {
        m_changed = true;
        os::SetPreparedEnvironmentVariable(known->second->text);
        return;
    }
    const os::EnvironmentText* const text =
        os::PrepareInFront(m_restore, PrependToPathValue(FilePath(modulePath).GetDirectoryName(), teighaDirectory));
    if (text != nullptr) {
        auto setting = std::make_unique<ModuleSetting>(ModuleSetting{modulePath, text});
        const ModuleKey key{m_restore, setting->modulePath};
        settings.byModule.emplace(key, std::move(setting));
    }
    m_changed = true;
    os::SetPreparedEnvironmentVariable(text);
}

void SearchPathScope::PutInFront(const std::wstring& directories)
{
    if (m_restore == nullptr) {
        return;  // a name the system refuses: nothing could be set back, so nothing is set
    }
    const os::EnvironmentText* const text = os::PrepareInFront(m_restore, directories);
    m_changed = true;
    os::SetPreparedEnvironmentVariable(text);
}

}  // namespace zant::detail
