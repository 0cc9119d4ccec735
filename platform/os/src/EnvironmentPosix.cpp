// POSIX backend of the environment's primitives: getenv, putenv, unsetenv, in UTF-8.
#include "zant/os/Environment.h"
#include "zant/os/Utf8.h"

#include <cstdlib>

namespace zant::os {

const EnvironmentConventions& Conventions() noexcept
{
    static constexpr EnvironmentConventions kPosix{L"PATH", L':', '='};
    return kPosix;
}

NativeText ToNativeText(const std::wstring& text)
{
    return ToUtf8(text);
}

std::wstring FromNativeText(const NativeChar* text, std::size_t size)
{
    return FromUtf8(text, size);
}

const NativeChar* FindVariable(const NativeChar* name, NativeText& /*value*/, NativeText* spelling)
{
    if (spelling != nullptr) {
        spelling->assign(name);  // names are exact: the only spelling is the name itself
    }
    return std::getenv(name);
}

bool SetVariable(const NativeChar* text, std::size_t /*valueOffset*/) noexcept
{
    // putenv keeps the pointer; the caller never frees or writes the text again, so the cast is sound.
    return ::putenv(const_cast<char*>(text)) == 0;
}

bool RemoveVariable(const NativeChar* name) noexcept
{
    // unsetenv only takes the entry out of the list: the text it pointed at stays as it was.
    return ::unsetenv(name) == 0;
}

}  // namespace zant::os
