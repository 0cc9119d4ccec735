// Win32 backend of the environment: the system keeps the values; prepared settings kept once.
#include "zant/os/Environment.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zant::os {

// SetEnvironmentVariableW copies the texts into the process's environment block, so a prepared
// setting only has to keep its two zero-terminated texts ready; each distinct one is made once,
// both in one string: the name, a zero, the value ("name" alone for the setting that removes).
struct EnvironmentText {
    std::wstring text;
    std::size_t valueOffset;  // 0 for the setting that removes the variable

    const wchar_t* Name() const noexcept { return text.c_str(); }
    bool Removes() const noexcept { return valueOffset == 0; }
    std::wstring_view Value() const noexcept
    {
        return Removes() ? std::wstring_view() : std::wstring_view(text).substr(valueOffset);
    }
};

namespace {

struct Environment {
    std::mutex lock;
    // By their text: a removal's holds no zero, so it never meets a setting's.
    std::unordered_map<std::wstring_view, std::unique_ptr<EnvironmentText>> texts;
};

Environment& State()
{
    static Environment* const state = new Environment();  // never destroyed, like the POSIX texts
    return *state;
}

// The one setting of the texts, made the first time it is asked for.
const EnvironmentText* Intern(std::wstring text, std::size_t valueOffset)
{
    Environment& state = State();
    const std::lock_guard<std::mutex> hold(state.lock);
    const auto found = state.texts.find(text);
    if (found != state.texts.end()) {
        return found->second.get();
    }
    auto made = std::make_unique<EnvironmentText>(EnvironmentText{std::move(text), valueOffset});
    const std::wstring_view key(made->text);
    return state.texts.emplace(key, std::move(made)).first->second.get();
}

bool RefusedName(const std::wstring& cName) noexcept
{
    return cName.empty() || cName.find(L'=') != std::wstring::npos;  // what SetEnvironmentVariableW refuses
}

// The setting of a name already checked to `value`, both up to their first zero character, as
// the system sees them.
const EnvironmentText* PrepareNamed(std::wstring_view cName, std::wstring_view value)
{
    std::wstring text;
    text.reserve(cName.size() + 1 + value.size());
    text.append(cName).append(1, L'\0').append(value.substr(0, value.find(L'\0')));
    return Intern(std::move(text), cName.size() + 1);
}

}  // namespace

const wchar_t* PathVariableName() noexcept
{
    return L"Path";
}

wchar_t PathListSeparator() noexcept
{
    return L';';
}

std::wstring ReadEnvironmentVariable(const std::wstring& name)
{
    DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    while (size != 0) {
        std::vector<wchar_t> buffer(size);
        const DWORD written = ::GetEnvironmentVariableW(name.c_str(), buffer.data(), size);
        if (written < size) {
            return std::wstring(buffer.data());  // up to the first zero character
        }
        size = written;  // the variable grew between the two calls: ask again
    }
    return std::wstring();
}

const EnvironmentText* PrepareEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    const std::wstring cName(name.c_str());
    if (RefusedName(cName)) {
        return nullptr;
    }
    return PrepareNamed(cName, value);
}

const EnvironmentText* PrepareCurrentEnvironmentVariable(const std::wstring& name)
{
    const std::wstring cName(name.c_str());
    if (RefusedName(cName)) {
        return nullptr;
    }
    // One walk of the block finds the variable's spelling and its value together. Names ignore
    // letter case, and setting one under another spelling renames it (Wine does; Windows may):
    // the restore uses the spelling found, so that a host's "PATH" comes back as "PATH".
    wchar_t* const block = ::GetEnvironmentStringsW();
    if (block == nullptr) {
        return PrepareNamed(cName, ReadEnvironmentVariable(cName));
    }
    std::wstring spelling;
    std::wstring value;
    bool found = false;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        // A name may begin with '=' (the drive's current directories, "=C:=C:\\"): skip it.
        const wchar_t* const equals = std::wcschr(entry + 1, L'=');
        if (equals != nullptr && ::CompareStringOrdinal(entry, static_cast<int>(equals - entry), cName.c_str(),
                                                        static_cast<int>(cName.size()), TRUE) == CSTR_EQUAL) {
            spelling.assign(entry, equals);
            value.assign(equals + 1);
            found = true;
            break;
        }
    }
    ::FreeEnvironmentStringsW(block);
    if (!found) {
        // Absent: put back by removing it, never by setting it empty.
        return Intern(cName, 0);
    }
    return PrepareNamed(spelling, value);
}

const EnvironmentText* PrepareInFront(const EnvironmentText* base, const std::wstring& front)
{
    if (base == nullptr) {
        return nullptr;
    }
    const std::wstring_view rest = base->Value();
    if (rest.empty()) {
        return PrepareNamed(base->Name(), front);
    }
    std::wstring value;
    value.reserve(front.size() + 1 + rest.size());  // one allocation for the joined value
    value.append(front).append(1, PathListSeparator()).append(rest);
    return PrepareNamed(base->Name(), value);
}

std::wstring PreparedValue(const EnvironmentText* text)
{
    return text == nullptr ? std::wstring() : std::wstring(text->Value());
}

bool SetPreparedEnvironmentVariable(const EnvironmentText* text) noexcept
{
    if (text == nullptr) {
        return false;
    }
    const wchar_t* const value = text->Removes() ? nullptr : text->text.c_str() + text->valueOffset;
    return ::SetEnvironmentVariableW(text->Name(), value) != 0;
}

bool WriteEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    // Written straight through: the system copies the texts, nothing needs to be kept.
    return ::SetEnvironmentVariableW(name.c_str(), value.c_str()) != 0;
}

}  // namespace zant::os
