// Conversions and tests on wide text.
#include "zant/platform/StringUtil.h"

#include "zant/os/Utf8.h"

namespace zant {
namespace {

wchar_t AsciiLower(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Besides the six ASCII blanks only U+3000, the ideographic space, counts; a no-break space
// (U+00A0) is kept by TrimSpace.
bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' || c == 0x3000;
}

}  // namespace

// "TRUE" and "True" pass, while " true" and "yes" give false, because nothing is trimmed first.
bool StringUtil::ToBool(const std::wstring& text)
{
    if (text == L"1") {
        return true;
    }
    static const wchar_t kTrue[] = L"true";
    if (text.size() != 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (AsciiLower(text[i]) != kTrue[i]) {
            return false;
        }
    }
    return true;
}

bool StringUtil::EndWith(const std::wstring& text, const std::wstring& end)
{
    // The size test comes first because the unsigned subtraction would wrap for an end longer than
    // the text. An empty end matches every text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::wstring StringUtil::TrimSpace(const std::wstring& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsSpace(text[first])) {
        ++first;
    }
    // The bound stops all-blank text at an empty result; "  a " ends with first 2 and last 3.
    while (last > first && IsSpace(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::string StringUtil::ToString(const std::wstring& text)
{
    return os::ToUtf8(text);
}

std::wstring StringUtil::ToWString(const std::string& text)
{
    return os::FromUtf8(text);
}

}  // namespace zant
