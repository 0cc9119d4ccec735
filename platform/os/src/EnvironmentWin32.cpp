// Win32 backend of the environment's primitives: GetEnvironmentVariableW, the environment block,
// SetEnvironmentVariableW, in UTF-16.
#include "zant/os/Environment.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <vector>

namespace zant::os {

const EnvironmentConventions& Conventions() noexcept
{
    static constexpr EnvironmentConventions kWindows{L"Path", L';', L'\0'};
    return kWindows;
}

NativeText ToNativeText(const std::wstring& text)
{
    return text;
}

std::wstring FromNativeText(const NativeChar* text, std::size_t size)
{
    return std::wstring(text, size);
}

namespace {

// The value as GetEnvironmentVariableW gives it (up to its first zero character); null when the
// variable does not exist.
const wchar_t* ReadValue(const wchar_t* name, std::wstring& value)
{
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    while (size != 0) {
        std::vector<wchar_t> buffer(size);
        const DWORD written = ::GetEnvironmentVariableW(name, buffer.data(), size);
        if (written < size) {
            value.assign(buffer.data());
            return value.c_str();
        }
        size = written;  // the variable grew between the two calls: ask again
    }
    return nullptr;
}

}  // namespace

const NativeChar* FindVariable(const NativeChar* name, NativeText& value, NativeText* spelling)
{
    if (spelling == nullptr) {
        return ReadValue(name, value);
    }
    // One walk of the block finds the variable's spelling and its value together. Names ignore
    // letter case, and setting one under another spelling renames it (Wine does; Windows may).
    wchar_t* const block = ::GetEnvironmentStringsW();
    if (block == nullptr) {
        spelling->assign(name);
        return ReadValue(name, value);
    }
    const std::size_t length = std::wcslen(name);
    const wchar_t* found = nullptr;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        // A name may begin with '=' (the drive's current directories, "=C:=C:\\"): skip it.
        const wchar_t* const equals = std::wcschr(entry + 1, L'=');
        if (equals != nullptr && ::CompareStringOrdinal(entry, static_cast<int>(equals - entry), name,
                                                        static_cast<int>(length), TRUE) == CSTR_EQUAL) {
            spelling->assign(entry, equals);
            value.assign(equals + 1);
            found = value.c_str();
            break;
        }
    }
    ::FreeEnvironmentStringsW(block);
    if (found == nullptr) {
        spelling->assign(name);
    }
    return found;
}

bool SetVariable(const NativeChar* text, std::size_t valueOffset) noexcept
{
    // The system copies both texts: the name (ended by the separator, a zero) and the value.
    return ::SetEnvironmentVariableW(text, text + valueOffset) != 0;
}

bool RemoveVariable(const NativeChar* name) noexcept
{
    return ::SetEnvironmentVariableW(name, nullptr) != 0;
}

}  // namespace zant::os
