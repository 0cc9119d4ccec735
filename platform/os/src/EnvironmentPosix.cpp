// POSIX backend of the environment: each distinct text kept once, never freed or rewritten.
#include "zant/os/Environment.h"
#include "zant/os/Utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// putenv makes the environment point at the caller's text, and any thread of the host may hold
// what getenv gave it: a text once handed over is therefore never freed and never written again.
// (Rewriting one in place let a reader see half of one value and half of another, and freeing
// one left a kept pointer dangling.) To keep memory bounded as glibc's setenv does not, each
// distinct "name=value" text is made once and handed over again whenever the value recurs: the
// search path only ever takes values built from add-in directories, so their number is bounded.
// Each text costs its own bytes, a small header and one entry of the set that finds it again:
// the texts lie one after another in blocks that are never freed, and no wide copy is kept.
namespace zant::os {

namespace {
struct Variable;
}  // namespace

// A setting: this header, followed in the same block by its zero-terminated text, "name=value",
// or the name alone for the setting that removes the variable.
struct EnvironmentText {
    Variable* variable;       // the variable it sets
    std::size_t size;         // of the text, its terminating zero not counted
    std::size_t valueOffset;  // where the value starts in the text; 0 for the removal

    const char* Text() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    bool Removes() const noexcept { return valueOffset == 0; }
    std::string_view Name() const noexcept { return {Text(), Removes() ? size : valueOffset - 1}; }
    std::string_view Value() const noexcept
    {
        return Removes() ? std::string_view() : std::string_view(Text() + valueOffset, size - valueOffset);
    }
};

namespace {

struct Variable {
    const EnvironmentText* current = nullptr;  // the text the layer set last; null once removed
    const EnvironmentText* removal = nullptr;  // the setting that removes it, made when first asked
};

// Texts laid one after another in blocks that are never freed. A text too large to share a
// block without wasting much of it gets a block of its own, of its own size.
class Arena {
public:
    void* Allocate(std::size_t bytes)
    {
        bytes = (bytes + kAlign - 1) / kAlign * kAlign;
        if (bytes > kBlockSize / 4) {
            return ::operator new(bytes);
        }
        if (bytes > m_left) {
            m_next = static_cast<char*>(::operator new(kBlockSize));
            m_left = kBlockSize;
        }
        void* const place = m_next;
        m_next += bytes;
        m_left -= bytes;
        return place;
    }

private:
    static constexpr std::size_t kAlign = alignof(EnvironmentText);
    static constexpr std::size_t kBlockSize = 64 * 1024;
    char* m_next = nullptr;
    std::size_t m_left = 0;
};

struct Environment {
    std::mutex lock;
    std::unordered_map<std::string, Variable> variables;  // by name; nodes never move
    std::unordered_set<std::string_view> texts;           // every "name=value" text, viewing the arena
    Arena arena;
};

Environment& State()
{
    // Never destroyed: the environment still points into these texts while the process exits.
    static Environment* const state = new Environment();
    return *state;
}

const EnvironmentText* HeaderOf(std::string_view text) noexcept
{
    return reinterpret_cast<const EnvironmentText*>(text.data()) - 1;
}

// A text made in the arena, with its header; the caller holds the lock.
const EnvironmentText* Make(Environment& state, Variable& variable, std::string_view text, std::size_t valueOffset)
{
    void* const place = state.arena.Allocate(sizeof(EnvironmentText) + text.size() + 1);
    auto* const made = new (place) EnvironmentText{&variable, text.size(), valueOffset};
    char* const characters = reinterpret_cast<char*>(made + 1);
    std::memcpy(characters, text.data(), text.size());
    characters[text.size()] = '\0';
    return made;
}

// The one setting of the text "name=value" (`narrowName` and a value), made the first time it
// is asked for. Everything that can throw comes before the setting is handed out:
// a failure leaves at most some unused bytes of a block behind.
const EnvironmentText* Intern(std::string_view narrowName, const std::string& text)
{
    Environment& state = State();
    const std::lock_guard<std::mutex> hold(state.lock);
    const auto found = state.texts.find(text);
    if (found != state.texts.end()) {
        return HeaderOf(*found);
    }
    Variable& variable = state.variables[std::string(narrowName)];
    state.texts.reserve(state.texts.size() + 1);  // the insertion below then only makes its node
    const EnvironmentText* const made = Make(state, variable, text, narrowName.size() + 1);
    state.texts.insert(std::string_view(made->Text(), made->size));
    return made;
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

// Whether a setting gives its variable the plain ASCII `value`.
bool HasAsciiValue(const EnvironmentText& text, const std::wstring& value) noexcept
{
    const std::string_view current = text.Value();
    if (text.Removes() || current.size() != value.size()) {
        return false;
    }
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (static_cast<unsigned char>(current[index]) != static_cast<std::uint32_t>(value[index])) {
            return false;
        }
    }
    return true;
}

bool RefusedName(const std::string& narrowName) noexcept
{
    return narrowName.empty() || narrowName.find('=') != std::string::npos;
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
    return value == nullptr ? std::wstring() : FromUtf8(value);
}

namespace {

// PrepareEnvironmentVariable for a name already checked and converted.
const EnvironmentText* PrepareNamed(const std::string& narrowName, const std::wstring& value)
{
    // A plain ASCII value (a search path almost always is) is its own UTF-8 text; any other is
    // converted.
    const bool ascii = PlainAscii(value);
    if (ascii) {
        // The value the layer set last is what a scope sets back on its way out: it is found by
        // comparing the values, without building and hashing its text again. (Only for ASCII:
        // then equal units mean equal texts.)
        Environment& state = State();
        const std::lock_guard<std::mutex> hold(state.lock);
        const auto known = state.variables.find(narrowName);
        if (known != state.variables.end() && known->second.current != nullptr &&
            HasAsciiValue(*known->second.current, value)) {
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
    return Intern(narrowName, text);
}

}  // namespace

const EnvironmentText* PrepareEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    const std::string narrowName = CText(name);
    if (RefusedName(narrowName)) {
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
    // Joined as narrow text: the value found is never converted. A zero character in `front`
    // ends the value for every C reader, so nothing after it is joined.
    const std::string_view name = base->Name();
    const std::string_view rest = front.find(L'\0') == std::wstring::npos ? base->Value() : std::string_view();
    const std::string narrowFront = CText(front);
    std::string text;
    text.reserve(name.size() + 1 + narrowFront.size() + 1 + rest.size());  // one allocation
    text.append(name).append(1, '=').append(narrowFront);
    if (!rest.empty()) {
        text.append(1, ':').append(rest);
    }
    return Intern(name, text);
}

const EnvironmentText* PrepareCurrentEnvironmentVariable(const std::wstring& name)
{
    const std::string narrowName = CText(name);
    if (RefusedName(narrowName)) {
        errno = EINVAL;
        return nullptr;
    }
    std::string text;
    {
        Environment& state = State();
        const std::lock_guard<std::mutex> hold(state.lock);
        const char* const current = std::getenv(narrowName.c_str());
        Variable& variable = state.variables[narrowName];
        if (current == nullptr) {
            // Absent: put back by removing it, never by setting it empty (to a shell's search an
            // empty search path is the current directory).
            if (variable.removal == nullptr) {
                variable.removal = Make(state, variable, narrowName, 0);
            }
            return variable.removal;
        }
        // The environment points at the text the layer set last (no other code set the variable
        // since): that text is its value. Texts are never freed, so no other text can lie there.
        if (variable.current != nullptr && current == variable.current->Text() + variable.current->valueOffset) {
            return variable.current;
        }
        text.append(narrowName).append(1, '=').append(current);
    }
    return Intern(narrowName, text);
}

std::wstring PreparedValue(const EnvironmentText* text)
{
    if (text == nullptr) {
        return std::wstring();
    }
    const std::string_view value = text->Value();
    return FromUtf8(value.data(), value.size());
}

bool SetPreparedEnvironmentVariable(const EnvironmentText* text) noexcept
{
    if (text == nullptr) {
        return false;
    }
    Environment& state = State();
    const std::lock_guard<std::mutex> hold(state.lock);
    if (text->Removes()) {
        // unsetenv only takes the entry out of the list: the text it pointed at stays as it was.
        if (::unsetenv(text->Text()) != 0) {
            return false;
        }
        text->variable->current = nullptr;
        return true;
    }
    // putenv keeps the pointer; the text is never freed or written again, so the cast is sound.
    if (::putenv(const_cast<char*>(text->Text())) != 0) {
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
