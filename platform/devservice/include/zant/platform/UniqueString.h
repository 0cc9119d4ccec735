// Interned narrow strings: one object per distinct text, for the whole process.
#pragma once

#include "zant/platform/DevServiceExport.h"

#include <string>

namespace zant {

/// The one interned object for a text. Its text storage never moves and lives until the
/// process ends, so its address identifies the text (class kinds are such addresses).
class ZANT_DEVSERVICE_API UniqueString {
public:
    /// The interned object for `text`; with `create` true it is made when missing and the
    /// result is never null; with `create` false a text never interned gives null.
    static const UniqueString* Find(const std::string& text, bool create);

    const std::string& GetText() const noexcept { return m_text; }
    const char* c_str() const noexcept { return m_text.c_str(); }

    UniqueString(const UniqueString&) = delete;
    UniqueString& operator=(const UniqueString&) = delete;

private:
    explicit UniqueString(std::string text);
    std::string m_text;
};

}  // namespace zant
