// The process environment with the texts its settings keep: state that lives in ZantDevService
// alone (so that the process holds one copy however many libraries set the search path), for the
// manager, the tools and the tests, never installed. Built on the OS layer's primitives
// (zant/os/Environment.h).
#pragma once

#include "zant/platform/DevServiceExport.h"

#include <string>

// In zant::os, the names ZantDevService has exported these functions under from the start.
namespace zant::os {

/// The name of the module search-path variable: "Path" on Windows, "PATH" on POSIX.
ZANT_DEVSERVICE_API const wchar_t* PathVariableName() noexcept;

/// The separator between the directories of the search-path variable: ';' on Windows, ':' on POSIX.
ZANT_DEVSERVICE_API wchar_t PathListSeparator() noexcept;

/// The value of an environment variable of this process; empty when it does not exist.
ZANT_DEVSERVICE_API std::wstring ReadEnvironmentVariable(const std::wstring& name);

/// One setting of a variable (a name and a value), made ready by PrepareEnvironmentVariable.
struct EnvironmentText;

/// Makes ready the setting of `name` to `value`: everything that allocates or converts is done
/// here, once per distinct setting, and the result stays valid for the life of the process. On
/// POSIX the "name=value" text is the one the environment will point at: it is never freed or
/// rewritten, so a text a getenv returned stays valid and unchanged. Null when the name is one
/// the system refuses (empty, or holding '=').
ZANT_DEVSERVICE_API const EnvironmentText* PrepareEnvironmentVariable(const std::wstring& name,
                                                                      const std::wstring& value);

/// The setting that puts `name` back as it is now: to its value, or removed when it does not
/// exist (never set to the empty text instead); on Windows, where names ignore letter case, under
/// the spelling the environment has now. Null when the name is one the system refuses. While the
/// environment points at a text this layer set, that text is the answer, with nothing read,
/// converted or hashed: a load saves the search path this way at no cost.
ZANT_DEVSERVICE_API const EnvironmentText* PrepareCurrentEnvironmentVariable(const std::wstring& name);

/// The setting of the variable of `base` (as `base` spells it) to `front`, followed by the
/// search-path list separator and the value of `base` when that value is not empty: `front`
/// alone when the variable was empty or absent, so that no empty element stands for it. As
/// PrepareEnvironmentVariable would make it (the same setting for the same value); null when
/// `base` is null. The name and the value found are taken from `base`, not read again.
ZANT_DEVSERVICE_API const EnvironmentText* PrepareInFront(const EnvironmentText* base, const std::wstring& front);

/// The value a prepared setting gives its variable, as ReadEnvironmentVariable would give it
/// afterwards: the empty text for null and for a setting that removes the variable.
ZANT_DEVSERVICE_API std::wstring PreparedValue(const EnvironmentText* text);

/// Sets a prepared setting (removes the variable, for the setting of one found absent); allocates
/// nothing of the process's C++ heap and never throws. False when `text` is null or the system
/// refused.
ZANT_DEVSERVICE_API bool SetPreparedEnvironmentVariable(const EnvironmentText* text) noexcept;

/// Prepares and sets in one call (an empty value keeps the variable, empty). False when the
/// system refused (an empty name, or one with '=').
ZANT_DEVSERVICE_API bool WriteEnvironmentVariable(const std::wstring& name, const std::wstring& value);

}  // namespace zant::os
