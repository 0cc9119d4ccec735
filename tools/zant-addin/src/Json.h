// The tool's --json output: one document built with nlohmann-json, written once it is complete.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zant::tool {

/// The "version" member of every JSON report: the schema's version (docs/zant-addin-json.md),
/// raised whenever a member changes meaning or goes away.
inline constexpr int kJsonVersion = 1;

/// Builds one JSON document in the order of the calls; members keep the order they are written
/// in. Texts are UTF-8; a byte in them that is not UTF-8 is written as the text "\xHH" (JsonText).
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

    /// The document, on one line with a closing line end, once it is complete.
    std::string Text() const;

private:
    JsonWriter& Add(nlohmann::ordered_json value);

    nlohmann::ordered_json m_document;
    std::vector<nlohmann::ordered_json*> m_open;  // the containers being filled, innermost last
    std::string m_key;
    bool m_started = false;
};

/// `text` as valid UTF-8 for a JSON text: each byte that is not part of valid UTF-8 becomes the
/// four characters "\xHH" (upper-case hexadecimal), as in the text reports.
std::string JsonText(const std::string& text);

}  // namespace zant::tool
