// The process environment's state: each distinct setting's text kept once, never freed or
// rewritten, on the OS layer's primitives.
#include "zant/platform/internal/Environment.h"

#include "zant/os/Environment.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

// On POSIX putenv makes the environment point at the caller's text, and any thread of the host
// may hold what getenv gave it: a text once handed over is therefore never freed and never
// written again. (Rewriting one in place let a reader see half of one value and half of another,
// and freeing one left a kept pointer dangling.) To keep memory bounded as glibc's setenv does
// not, each distinct setting is made once and handed over again whenever the value recurs: the
// search path only ever takes values built from add-in directories, so their number is bounded.
// Each text costs its own characters, a small header and one entry of the set that finds it
// again: the texts lie one after another in blocks that are never freed, and no wide copy is
// kept. On Windows the system copies every value, and the same texts are merely kept ready.
namespace zant::os {

namespace {
struct Variable;
using View = std::basic_string_view<NativeChar>;
}  // namespace

// A setting: this header, followed in the same block by its zero-terminated text (the name, the
// system's setting separator and the value), or the name alone for the setting that removes the
// variable.
struct EnvironmentText {
    Variable* variable;       // the variable it sets
    std::size_t size;         // of the text, its terminating zero not counted
    std::size_t valueOffset;  // where the value starts in the text; 0 for the removal

    const NativeChar* Text() const noexcept { return reinterpret_cast<const NativeChar*>(this + 1); }
    bool Removes() const noexcept { return valueOffset == 0; }
    View Name() const noexcept { return {Text(), Removes() ? size : valueOffset - 1}; }
    View Value() const noexcept { return Removes() ? View() : View(Text() + valueOffset, size - valueOffset); }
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
    std::unordered_map<NativeText, Variable> variables;  // by name; nodes never move
    std::unordered_set<View> texts;                      // every setting's text, viewing the arena
    Arena arena;
};

Environment& State()
{
    // Never destroyed: the environment still points into these texts while the process exits.
    static Environment* const state = new Environment();
    return *state;
}

const EnvironmentText* HeaderOf(View text) noexcept
{
    return reinterpret_cast<const EnvironmentText*>(text.data()) - 1;
}

// A text made in the arena, with its header; the caller holds the lock.
const EnvironmentText* Make(Environment& state, Variable& variable, View text, std::size_t valueOffset)
{
    void* const place = state.arena.Allocate(sizeof(EnvironmentText) + (text.size() + 1) * sizeof(NativeChar));
    auto* const made = new (place) EnvironmentText{&variable, text.size(), valueOffset};
    NativeChar* const characters = reinterpret_cast<NativeChar*>(made + 1);
    std::memcpy(characters, text.data(), text.size() * sizeof(NativeChar));
    characters[text.size()] = NativeChar();
    return made;
}

// The one setting of `text` (the name `name`, the separator and a value), made the first time
// it is asked for. Everything that can throw comes before the setting is handed out: a failure
// leaves at most some unused bytes of a block behind.
const EnvironmentText* Intern(View name, const NativeText& text)
{
    Environment& state = State();
    const std::lock_guard<std::mutex> hold(state.lock);
    const auto found = state.texts.find(text);
    if (found != state.texts.end()) {
        return HeaderOf(*found);
    }
    Variable& variable = state.variables[NativeText(name)];
    state.texts.reserve(state.texts.size() + 1);  // the insertion below then only makes its node
    const EnvironmentText* const made = Make(state, variable, text, name.size() + 1);
    state.texts.insert(View(made->Text(), made->size));
    return made;
}

// The text up to its first zero character, as the system's functions would see it.
NativeText CText(const std::wstring& text)
{
    NativeText native = ToNativeText(text);
    native.resize(View(native.c_str()).size());
    return native;
}

// True when every unit of `text` is ASCII and not zero: its system text is the same units, and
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
    const View current = text.Value();
    if (text.Removes() || current.size() != value.size()) {
        return false;
    }
    using Unit = std::make_unsigned_t<NativeChar>;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (static_cast<Unit>(current[index]) != static_cast<std::uint32_t>(value[index])) {
            return false;
        }
    }
    return true;
}

bool RefusedName(const NativeText& cName) noexcept
{
    return cName.empty() || cName.find(NativeChar('=')) != NativeText::npos;
}

// PrepareEnvironmentVariable for a name already checked and converted.
const EnvironmentText* PrepareNamed(const NativeText& cName, const std::wstring& value)
{
    // A plain ASCII value (a search path almost always is) is its own system text; any other is
    // converted.
    const bool ascii = PlainAscii(value);
    if (ascii) {
        // The value the layer set last is what a scope sets back on its way out: it is found by
        // comparing the values, without building and hashing its text again. (Only for ASCII:
        // then equal units mean equal texts.)
        Environment& state = State();
        const std::lock_guard<std::mutex> hold(state.lock);
        const auto known = state.variables.find(cName);
        if (known != state.variables.end() && known->second.current != nullptr &&
            HasAsciiValue(*known->second.current, value)) {
            return known->second.current;
        }
    }
    NativeText text;
    if (ascii) {
        // Sized once and filled unit by unit, which the compiler turns into vector instructions.
        text.resize(cName.size() + 1 + value.size());
        std::memcpy(text.data(), cName.data(), cName.size() * sizeof(NativeChar));
        text[cName.size()] = Conventions().settingSeparator;
        NativeChar* const out = text.data() + cName.size() + 1;
        for (std::size_t index = 0; index < value.size(); ++index) {
            out[index] = static_cast<NativeChar>(value[index]);
        }
    } else {
        text.append(cName).append(1, Conventions().settingSeparator).append(CText(value));
    }
    return Intern(cName, text);
}

}  // namespace

const wchar_t* PathVariableName() noexcept
{
    return Conventions().searchPath;
}

wchar_t PathListSeparator() noexcept
{
    return Conventions().listSeparator;
}

std::wstring ReadEnvironmentVariable(const std::wstring& name)
{
    const NativeText cName = ToNativeText(name);
    NativeText copy;
    Environment& state = State();
    const std::lock_guard<std::mutex> hold(state.lock);
    const NativeChar* const value = FindVariable(cName.c_str(), copy, nullptr);
    return value == nullptr ? std::wstring() : FromNativeText(value, View(value).size());
}

const EnvironmentText* PrepareEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    const NativeText cName = CText(name);
    if (RefusedName(cName)) {
        errno = EINVAL;  // what setenv refuses
        return nullptr;
    }
    return PrepareNamed(cName, value);
}

const EnvironmentText* PrepareInFront(const EnvironmentText* base, const std::wstring& front)
{
    if (base == nullptr) {
        return nullptr;
    }
    // Joined as system text: the value found is never converted. A zero character in `front`
    // ends the value for every reader, so nothing after it is joined.
    const View name = base->Name();
    const View rest = front.find(L'\0') == std::wstring::npos ? base->Value() : View();
    const NativeText nativeFront = CText(front);
    NativeText text;
    text.reserve(name.size() + 1 + nativeFront.size() + 1 + rest.size());  // one allocation
    text.append(name).append(1, Conventions().settingSeparator).append(nativeFront);
    if (!rest.empty()) {
        text.append(1, static_cast<NativeChar>(Conventions().listSeparator)).append(rest);
    }
    return Intern(name, text);
}

const EnvironmentText* PrepareCurrentEnvironmentVariable(const std::wstring& name)
{
    const NativeText cName = CText(name);
    if (RefusedName(cName)) {
        errno = EINVAL;
        return nullptr;
    }
    NativeText text;
    NativeText spelling;
    {
        NativeText copy;
        Environment& state = State();
        const std::lock_guard<std::mutex> hold(state.lock);
        const NativeChar* const current = FindVariable(cName.c_str(), copy, &spelling);
        if (current == nullptr) {
            // Absent: put back by removing it, never by setting it empty (to a shell's search an
            // empty search path is the current directory).
            Variable& variable = state.variables[cName];
            if (variable.removal == nullptr) {
                variable.removal = Make(state, variable, cName, 0);
            }
            return variable.removal;
        }
        // The environment points at the text the layer set last (no other code set the variable
        // since): that text is its value. Texts are never freed, so no other text can lie there.
        // (POSIX; on Windows the value found is always a copy.)
        const auto known = state.variables.find(spelling);
        if (known != state.variables.end() && known->second.current != nullptr &&
            current == known->second.current->Text() + known->second.current->valueOffset) {
            return known->second.current;
        }
        text.append(spelling).append(1, Conventions().settingSeparator).append(current);
    }
    return Intern(spelling, text);
}

std::wstring PreparedValue(const EnvironmentText* text)
{
    if (text == nullptr) {
        return std::wstring();
    }
    const View value = text->Value();
    return FromNativeText(value.data(), value.size());
}

bool SetPreparedEnvironmentVariable(const EnvironmentText* text) noexcept
{
    if (text == nullptr) {
        return false;
    }
    Environment& state = State();
    const std::lock_guard<std::mutex> hold(state.lock);
    if (text->Removes()) {
        if (!RemoveVariable(text->Text())) {
            return false;
        }
        text->variable->current = nullptr;
        return true;
    }
    if (!SetVariable(text->Text(), text->valueOffset)) {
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
