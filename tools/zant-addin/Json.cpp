// A small streaming JSON writer for the tool's --json output.
#include "Json.h"

#include "TextEscape.h"

#include "zant/platform/StringUtil.h"

#include <cmath>
#include <cstdio>

namespace zant::tool {

// Builds JSON text piece by piece, placing commas from a stack that records for each open
// container whether it already holds an element. Values, keys and opening brackets pass through
// BeforeValue first; a value that follows a key takes no comma. For {"a":1,"b":2}, the key a finds
// false and sets it to true, 1 clears m_afterKey, and the key b then finds true and writes the
// comma. The caller must pair each Begin with its End and give every key a value.
void JsonWriter::BeforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_open.empty()) {
        if (m_open.back()) {
            m_text += ",";
        }
        m_open.back() = true;
    }
}

JsonWriter& JsonWriter::BeginObject()
{
    BeforeValue();
    m_text += "{";
    m_open.push_back(false);
    return *this;
}

// Needs an open container, since pop_back on an empty stack is undefined.
JsonWriter& JsonWriter::EndObject()
{
    m_text += "}";
    m_open.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    BeforeValue();
    m_text += "[";
    m_open.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    m_text += "]";
    m_open.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(const std::string& name)
{
    BeforeValue();
    m_text += JsonQuote(name) + ":";
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& text)
{
    BeforeValue();
    m_text += JsonQuote(text);
    return *this;
}

JsonWriter& JsonWriter::String(const std::wstring& text)
{
    return String(StringUtil::ToString(text));
}

JsonWriter& JsonWriter::Number(long long value)
{
    BeforeValue();
    m_text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Number(double value)
{
    BeforeValue();
    if (!std::isfinite(value)) {
        m_text += "null";  // JSON has no infinities
        return *this;
    }
    char buffer[32];
    // Three decimals are fixed, so 1.5 is written as 1.500.
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    m_text += buffer;
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value)
{
    BeforeValue();
    m_text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    m_text += "null";
    return *this;
}

JsonWriter& JsonWriter::Strings(const std::vector<std::string>& texts)
{
    BeginArray();
    for (const std::string& text : texts) {
        String(text);
    }
    return EndArray();
}

}  // namespace zant::tool
