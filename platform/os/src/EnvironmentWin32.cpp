// Win32 backend of the environment: the system keeps the values; prepared settings kept once.
#include "zant/os/Environment.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zant::os {

// SetEnvironmentVariableW copies the texts into the process's environment block, so a prepared
// setting only has to keep its two zero-terminated texts ready; each distinct one is made once.
struct EnvironmentText {
    std::wstring name;
    std::wstring value;
};

namespace {

struct Environment {
    std::mutex lock;
    std::unordered_map<std::wstring, std::unique_ptr<EnvironmentText>> texts;  // by name, zero, value
};

Environment& State()
{
    static Environment* const state = new Environment();  // never destroyed, like the POSIX texts
    return *state;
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
    // The texts up to their first zero character, as the system sees them.
    const std::wstring cName(name.c_str());
    if (cName.empty() || cName.find(L'=') != std::wstring::npos) {
        return nullptr;  // what SetEnvironmentVariableW refuses
    }
    std::wstring key = cName;
    key.push_back(L'\0');
    key.append(value.c_str());
    Environment& state = State();
    const std::lock_guard<std::mutex> hold(state.lock);
    std::unique_ptr<EnvironmentText>& slot = state.texts[key];
    if (slot == nullptr) {
        slot = std::make_unique<EnvironmentText>(EnvironmentText{cName, std::wstring(value.c_str())});
    }
    return slot.get();
}

const EnvironmentText* PrepareCurrentEnvironmentVariable(const std::wstring& name)
{
    // The system keeps no text of the layer's to recognise: read, then prepare.
    return PrepareEnvironmentVariable(name, ReadEnvironmentVariable(name));
}

const std::wstring& PreparedValue(const EnvironmentText* text) noexcept
{
    static const std::wstring empty;
    return text == nullptr ? empty : text->value;
}

const EnvironmentText* PrepareInFront(const EnvironmentText* base, const std::wstring& front)
{
    return base == nullptr ? nullptr : PrepareEnvironmentVariable(base->name, front + base->value);
}

bool SetPreparedEnvironmentVariable(const EnvironmentText* text) noexcept
{
    return text != nullptr && ::SetEnvironmentVariableW(text->name.c_str(), text->value.c_str()) != 0;
}

bool WriteEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    // Written straight through: the system copies the texts, nothing needs to be kept.
    return ::SetEnvironmentVariableW(name.c_str(), value.c_str()) != 0;
}

}  // namespace zant::os
