// POSIX backend of the environment: each distinct text kept once, never freed or rewritten.
#include "zant/os/Environment.h"
#include "zant/os/Utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// putenv makes the environment point at the caller's text, and any thread of the host may hold
// what getenv gave it: a text once handed over is therefore never freed and never written again.
// (Rewriting one in place let a reader see half of one value and half of another, and freeing
// one left a kept pointer dangling.) To keep memory bounded as glibc's setenv does not, each
// distinct "name=value" text is made once and handed over again whenever the value recurs: the
// search path only ever takes values built from add-in directories, so their number is bounded.
namespace zant::os {

namespace {
struct Variable;
}  // namespace

struct EnvironmentText {
    std::string text;          // "name=value", zero-terminated; never changed after it is made
    std::size_t valueOffset;   // where the value starts in `text`
    std::wstring value;        // the value as a read converts it, handed back without converting
    Variable* variable;        // the variable it sets
    bool removes = false;      // the setting that removes the variable: `text` is its name alone
};

namespace {

struct Variable {
    const EnvironmentText* current = nullptr;  // the text the layer set last; null once removed
    const EnvironmentText* removal = nullptr;  // the setting that removes it, made when first asked
};

struct Environment {
    std::mutex lock;
    std::unordered_map<std::string, Variable> variables;  // by name; nodes never move
    std::unordered_map<std::string_view, std::unique_ptr<EnvironmentText>> texts;  // by "name=value"
};

Environment& State()
{
    // Never destroyed: the environment still points into these texts while the process exits.
    static Environment* const state = new Environment();
    return *state;
}

// The text up to its first zero character, as the C functions would see it.
std::string CText(const std::wstring& text)
{
    std::string narrow = ToUtf8(text);
    narrow.resize(std::strlen(narrow.c_str()));
    return narrow;
}

// True when every unit of `text` is ASCII and not zero: its UTF-8 text is the same units, and
// converting that back gives `text` again.
bool PlainAscii(const std::wstring& text) noexcept
{
    // One pass without an early exit, which the compiler turns into vector instructions.
    std::uint32_t bits = 0;
    for (const wchar_t unit : text) {
        bits |= static_cast<std::uint32_t>(unit);
    }
    return bits < 0x80 && text.find(L'\0') == std::wstring::npos;
}

}  // namespace

const wchar_t* PathVariableName() noexcept
{
    return L"PATH";
}

wchar_t PathListSeparator() noexcept
{
    return L':';
}

std::wstring ReadEnvironmentVariable(const std::wstring& name)
{
    const std::string narrowName = ToUtf8(name);
    Environment& state = State();
    const std::lock_guard<std::mutex> hold(state.lock);
    const char* const value = std::getenv(narrowName.c_str());
    if (value == nullptr) {
        return std::wstring();
    }
    // While the environment points at the layer's own text (other code may have set the
    // variable since), its wide value needs no conversion.
    const auto found = state.variables.find(narrowName);
    if (found != state.variables.end() && found->second.current != nullptr) {
        const EnvironmentText& current = *found->second.current;
        if (value == current.text.c_str() + current.valueOffset) {
            return current.value;
        }
    }
    return FromUtf8(value);
}

namespace {

// PrepareEnvironmentVariable for a name already checked and converted.
const EnvironmentText* PrepareNamed(const std::string& narrowName, const std::wstring& value)
{
    // A plain ASCII value (a search path almost always is) is its own UTF-8 text and its own
    // wide value; any other is converted, and its wide value is what a read would convert back.
    const bool ascii = PlainAscii(value);
    Environment& state = State();
    if (ascii) {
        // The value the layer set last is what a scope sets back on its way out: it is found by
        // comparing the wide values, without building and hashing its text again. (Only for
        // ASCII: then equal values mean equal texts.)
        const std::lock_guard<std::mutex> hold(state.lock);
        const auto known = state.variables.find(narrowName);
        if (known != state.variables.end() && known->second.current != nullptr &&
            known->second.current->value == value) {
            return known->second.current;
        }
    }
    std::string text;
    if (ascii) {
        // Sized once and filled unit by unit, which the compiler turns into vector instructions.
        text.resize(narrowName.size() + 1 + value.size());
        std::memcpy(text.data(), narrowName.data(), narrowName.size());
        text[narrowName.size()] = '=';
        char* const out = text.data() + narrowName.size() + 1;
        for (std::size_t index = 0; index < value.size(); ++index) {
            out[index] = static_cast<char>(value[index]);
        }
    } else {
        text.append(narrowName).append(1, '=').append(CText(value));
    }

    const std::lock_guard<std::mutex> hold(state.lock);
    const auto found = state.texts.find(text);
    if (found != state.texts.end()) {
        return found->second.get();
    }
    // Everything that can throw comes before the text is entered: a failure leaves no trace.
    Variable& variable = state.variables[narrowName];
    auto made = std::make_unique<EnvironmentText>();
    made->valueOffset = narrowName.size() + 1;
    made->value = ascii ? value : FromUtf8(text.c_str() + made->valueOffset);
    made->text = std::move(text);
    made->variable = &variable;
    const std::string_view key(made->text);
    return state.texts.emplace(key, std::move(made)).first->second.get();
}

}  // namespace

const EnvironmentText* PrepareEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    const std::string narrowName = CText(name);
    if (narrowName.empty() || narrowName.find('=') != std::string::npos) {
        errno = EINVAL;  // what setenv refuses
        return nullptr;
    }
    return PrepareNamed(narrowName, value);
}

const EnvironmentText* PrepareInFront(const EnvironmentText* base, const std::wstring& front)
{
    if (base == nullptr) {
        return nullptr;
    }
    const std::string name = base->removes ? base->text : base->text.substr(0, base->valueOffset - 1);
    if (base->value.empty()) {
        return PrepareNamed(name, front);  // no empty element where the value was
    }
    std::wstring value;
    value.reserve(front.size() + 1 + base->value.size());  // one allocation for the joined value
    value.append(front).append(1, PathListSeparator()).append(base->value);
    return PrepareNamed(name, value);
}

const EnvironmentText* PrepareCurrentEnvironmentVariable(const std::wstring& name)
{
    const std::string narrowName = CText(name);
    if (narrowName.empty() || narrowName.find('=') != std::string::npos) {
        errno = EINVAL;
        return nullptr;
    }
    std::wstring value;
    {
        Environment& state = State();
        const std::lock_guard<std::mutex> hold(state.lock);
        const char* const current = std::getenv(narrowName.c_str());
        // The environment points at the text the layer set last (no other code set the variable
        // since): that text is its value. Texts are never freed, so no other text can lie there.
        Variable& variable = state.variables[narrowName];
        if (current == nullptr) {
            // Absent: put back by removing it, never by setting it empty (to a shell's search an
            // empty search path is the current directory).
            if (variable.removal == nullptr) {
                auto made = std::make_unique<EnvironmentText>();
                made->text = narrowName;
                made->valueOffset = narrowName.size();
                made->variable = &variable;
                made->removes = true;
                variable.removal = made.release();  // kept for the process's life, as every text
            }
            return variable.removal;
        }
        if (variable.current != nullptr && current == variable.current->text.c_str() + variable.current->valueOffset) {
            return variable.current;
        }
        value = FromUtf8(current);
    }
    return PrepareEnvironmentVariable(name, value);
}

std::wstring PreparedValue(const EnvironmentText* text)
{
    return text == nullptr ? std::wstring() : text->value;
}

bool SetPreparedEnvironmentVariable(const EnvironmentText* text) noexcept
{
    if (text == nullptr) {
        return false;
    }
    Environment& state = State();
    const std::lock_guard<std::mutex> hold(state.lock);
    if (text->removes) {
        // unsetenv only takes the entry out of the list: the text it pointed at stays as it was.
        if (::unsetenv(text->text.c_str()) != 0) {
            return false;
        }
        text->variable->current = nullptr;
        return true;
    }
    // putenv keeps the pointer; the text is never freed or written again, so the cast is sound.
    if (::putenv(const_cast<char*>(text->text.c_str())) != 0) {
        return false;
    }
    text->variable->current = text;
    return true;
}

bool WriteEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    return SetPreparedEnvironmentVariable(PrepareEnvironmentVariable(name, value));
}

}  // namespace zant::os
