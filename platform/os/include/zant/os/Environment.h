// The process environment's stateless primitives: reading, setting and removing one variable in
// the system's own text. What the settings must keep and where (ZantDevService alone) is
// zant/platform/internal/Environment.h, above these.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace zant::os {

/// A character of the system's own text: char (UTF-8) on POSIX, wchar_t (UTF-16) on Windows.
using NativeChar = std::filesystem::path::value_type;
using NativeText = std::basic_string<NativeChar>;

/// How the system spells what the environment holds.
struct EnvironmentConventions {
    const wchar_t* searchPath;    // the module search-path variable: "Path" on Windows, "PATH" on POSIX
    wchar_t listSeparator;        // between its directories: ';' on Windows, ':' on POSIX
    NativeChar settingSeparator;  // between a name and its value in the text SetVariable takes:
                                  // '=' on POSIX ("name=value", the form putenv keeps), a zero on
                                  // Windows (two texts)
};

/// This system's conventions.
const EnvironmentConventions& Conventions() noexcept;

/// Wide text in the system's own text, and back (UTF-8 on POSIX, where bytes that are not UTF-8
/// survive the round trip; unchanged on Windows). A zero character is kept.
NativeText ToNativeText(const std::wstring& text);
std::wstring FromNativeText(const NativeChar* text, std::size_t size);

/// The value of the variable `name` (zero-terminated) as the environment holds it, or null when
/// it does not exist. POSIX: the environment's own text, valid until the variable changes;
/// Windows: a copy in `value`. `spelling`, when not null, receives the name as the environment
/// spells it: on Windows, where names ignore letter case, the spelling it was set with (`name`
/// itself when it does not exist); on POSIX `name`.
const NativeChar* FindVariable(const NativeChar* name, NativeText& value, NativeText* spelling);

/// Sets the variable to the setting `text`: the name, the setting separator and the value, ending
/// with a zero; the value starts at `valueOffset`. On POSIX the environment points at `text`
/// itself from then on (putenv): it must never be freed or written again. False when the system
/// refused. Allocates nothing of the C++ heap.
bool SetVariable(const NativeChar* text, std::size_t valueOffset) noexcept;

/// Removes the variable `name` (zero-terminated); false when the system refused. Allocates nothing
/// of the C++ heap.
bool RemoveVariable(const NativeChar* name) noexcept;

}  // namespace zant::os
