// The Boolean texts of a descriptor that the manager reads as false although they look meant as true.
#include "FlagTexts.h"

#include "TextEscape.h"

#include "zant/platform/StringUtil.h"

namespace zant::tool {
namespace {

bool IsPlainFalse(const std::wstring& text)
{
    if (text.empty() || text == L"0") {
        return true;
    }
    static const wchar_t kFalse[] = L"false";
    if (text.size() != 5) {
        return false;
    }
    for (std::size_t i = 0; i < 5; ++i) {
        const wchar_t c = text[i] >= L'A' && text[i] <= L'Z' ? static_cast<wchar_t>(text[i] - L'A' + L'a') : text[i];
        if (c != kFalse[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string MisreadFlag(const std::string& element, const std::wstring& text)
{
    if (StringUtil::ToBool(text) || IsPlainFalse(text)) {
        return std::string();
    }
    return "<" + element + "> is \"" + EscapedUtf8(text) +
           "\", which the manager reads as false (only \"true\" in any letter case and \"1\" read as true)";
}

}  // namespace zant::tool
