// A small streaming JSON writer for the tool's --json output.
#pragma once

#include <string>
#include <vector>

namespace zant::tool {

/// The "version" member of every JSON report: the schema's version (docs/zant-addin-json.md),
/// raised whenever a member changes meaning or goes away.
inline constexpr int kJsonVersion = 1;

/// Writes one JSON document; commas and nesting are kept by the writer. Texts are UTF-8; what is
/// not UTF-8 in them is escaped as JsonQuote says.
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    /// The name of the next member of the enclosing object.
    JsonWriter& Key(const std::string& name);
    JsonWriter& String(const std::string& text);
    JsonWriter& String(const std::wstring& text);
    JsonWriter& Number(long long value);
    JsonWriter& Number(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    /// An array of texts.
    JsonWriter& Strings(const std::vector<std::string>& texts);

    /// The document so far, with a closing line end once complete.
    std::string Text() const { return m_text + (m_open.empty() ? "\n" : ""); }

private:
    void BeforeValue();

    std::string m_text;
    std::vector<bool> m_open;  // per open container: whether it holds an element yet
    bool m_afterKey = false;
};


}  // namespace zant::tool
