// Conversions and tests on wide text.
#pragma once

#include "zant/platform/DevServiceExport.h"

#include <string>

namespace zant {

class ZANT_DEVSERVICE_API StringUtil {
public:
    StringUtil() = delete;

    /// True for "true" and "1" in any letter case; false for anything else, the empty text too.
    static bool ToBool(const std::wstring& text);

    /// Whether `text` ends with `end` (case-sensitive; every text ends with the empty text).
    static bool EndWith(const std::wstring& text, const std::wstring& end);

    /// `text` without its leading and trailing white space (ASCII white space and U+3000).
    static std::wstring TrimSpace(const std::wstring& text);

    /// Wide text as UTF-8.
    static std::string ToString(const std::wstring& text);

    /// UTF-8 as wide text.
    static std::wstring ToWString(const std::string& text);
};

}  // namespace zant
