// The tool's --json output: one document built with nlohmann-json, written once it is complete.
#include "Json.h"

#include "TextEscape.h"

#include "zant/platform/StringUtil.h"

#include <cmath>
#include <utility>

namespace zant::tool {

// Builds a tree of JSON values in m_document while m_open, a stack of pointers into that tree,
// tells where the next value goes. Each value passes through Add; a Begin call also pushes its new
// container, and the matching End call must pop it. Within an object, Key has to come before each
// value. Text gives the result once the stack is empty again.
std::string JsonText(const std::string& text)
{
    return ValidUtf8(text);
}

JsonWriter& JsonWriter::Add(nlohmann::ordered_json value)
{
    if (m_open.empty()) {
        m_document = std::move(value);
        m_started = true;
        return *this;
    }
    nlohmann::ordered_json& container = *m_open.back();
    if (container.is_object()) {
        // m_key is not cleared afterwards, so a second value without a new Key replaces this one.
        container[m_key] = std::move(value);
    } else {
        container.push_back(std::move(value));
    }
    return *this;
}

JsonWriter& JsonWriter::BeginObject()
{
    Add(nlohmann::ordered_json::object());
    // Add moved the value into the tree, so its address is looked up there. It stays valid while
    // open, because values go only into the innermost container and no enclosing one grows
    // meanwhile.
    nlohmann::ordered_json* added = m_open.empty()                ? &m_document
                                    : m_open.back()->is_object() ? &(*m_open.back())[m_key]
                                                                 : &m_open.back()->back();
    m_open.push_back(added);
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    m_open.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    Add(nlohmann::ordered_json::array());
    nlohmann::ordered_json* added = m_open.empty()                ? &m_document
                                    : m_open.back()->is_object() ? &(*m_open.back())[m_key]
                                                                 : &m_open.back()->back();
    m_open.push_back(added);
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    m_open.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(const std::string& name)
{
    m_key = JsonText(name);
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& text)
{
    return Add(JsonText(text));
}

JsonWriter& JsonWriter::String(const std::wstring& text)
{
    return Add(JsonText(StringUtil::ToString(text)));
}

JsonWriter& JsonWriter::Number(long long value)
{
    return Add(value);
}

// NaN becomes null as well; 1.23456 goes through 1234.56 and 1235 to 1.235.
JsonWriter& JsonWriter::Number(double value)
{
    // JSON has no infinities; times are kept to the microsecond.
    return std::isfinite(value) ? Add(std::round(value * 1000.0) / 1000.0) : Add(nullptr);
}

JsonWriter& JsonWriter::Bool(bool value)
{
    return Add(value);
}

JsonWriter& JsonWriter::Null()
{
    return Add(nullptr);
}

JsonWriter& JsonWriter::Strings(const std::vector<std::string>& texts)
{
    BeginArray();
    for (const std::string& text : texts) {
        String(text);
    }
    return EndArray();
}

std::string JsonWriter::Text() const
{
    // dump throws on invalid UTF-8, which is why names and texts pass through JsonText first.
    return m_started && m_open.empty() ? m_document.dump() + "\n" : std::string();
}

}  // namespace zant::tool
