// The module search path: reading it, extending it and putting it back.
#pragma once

#include "zant/addin/internal/DetailExport.h"

#include <string>

namespace zant::os {
struct EnvironmentText;
}  // namespace zant::os

namespace zant::detail {

/// The name of the search-path variable: "Path" on Windows, "PATH" on POSIX.
ZANT_ADDIN_DETAIL_API const std::wstring& PathVariable();

/// The variable's value; the empty text when it does not exist or when `name` is empty.
ZANT_ADDIN_DETAIL_API std::wstring GetEnvironmentValue(const std::wstring& name);

/// The value the search path would have with `directory` in front, joined by the platform's
/// list separator (';' on Windows, ':' on POSIX); no separator when the search path is empty.
ZANT_ADDIN_DETAIL_API std::wstring PrependToPath(const std::wstring& directory);

/// `directory` in front of the search-path value `rest`, joined as PrependToPath joins them.
ZANT_ADDIN_DETAIL_API std::wstring PrependToPathValue(const std::wstring& directory, const std::wstring& rest);

/// Sets a variable for the life of a scope and sets it back as it found it on every way out, an
/// exception included: to the value it had, or removed when it did not exist (on Windows under
/// the spelling it had). An empty name makes
/// the guard do nothing. Everything that can allocate or fail is done by the constructor, the
/// restore made ready there too, so that the destructor allocates nothing and cannot throw.
class ZANT_ADDIN_DETAIL_API EnvironmentVariableGuard {
public:
    EnvironmentVariableGuard(const std::wstring& name, const std::wstring& value);
    ~EnvironmentVariableGuard();

    EnvironmentVariableGuard(const EnvironmentVariableGuard&) = delete;
    EnvironmentVariableGuard& operator=(const EnvironmentVariableGuard&) = delete;

private:
    std::wstring m_variableName;
    std::wstring m_savedValue;
    const os::EnvironmentText* m_restore = nullptr;  // the saved value, ready to be set again
};

/// The search path of one load or one batch: read once when the scope is made, set only to values
/// with directories in front of that reading, and set back as it was found (removed when it did
/// not exist, under the spelling found on Windows) once on every way out. Nothing
/// is written until PutInFront, so a value that nothing could observe is never written at all.
/// As the guard does, it makes the restore ready before the variable changes, so that the
/// destructor allocates nothing and cannot throw; PutInFront prepares its value before it
/// changes anything.
class ZANT_ADDIN_DETAIL_API SearchPathScope {
public:
    SearchPathScope();
    ~SearchPathScope();

    SearchPathScope(const SearchPathScope&) = delete;
    SearchPathScope& operator=(const SearchPathScope&) = delete;

    /// The value the search path had when the scope was made (P); empty when it did not exist.
    std::wstring Found() const;

    /// Sets the search path to `directories` (one directory, or several already joined) in front
    /// of the value found, joined as PrependToPath joins; the scope still sets back the value it
    /// found.
    void PutInFront(const std::wstring& directories);

    /// PutInFront of the directory of `modulePath` (FilePath::GetDirectoryName) joined with
    /// `teighaDirectory`: the setting a load makes. Remembered by the module path and the value
    /// found, so that the next load of the module under the same search path finds it with one
    /// look-up: the directory neither taken again nor joined, the whole value neither built,
    /// converted nor hashed, however long the search path is.
    void PutModuleInFront(const std::wstring& modulePath, const std::wstring& teighaDirectory);

private:
    const os::EnvironmentText* m_restore;  // the value found, ready to be set again
    bool m_changed = false;
};

}  // namespace zant::detail
