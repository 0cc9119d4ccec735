// Running zant-addin's commands in the test's own process, and reading their JSON back.
#include "ToolRunner.h"

#include "zant/tool/ZantAddinTool.h"
#include "zant/platform/StringUtil.h"

#include "zant/test/Files.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zant::test {
namespace {

// A recursive-descent reader of the JSON grammar that only says whether the text conforms.
class JsonChecker {
public:
    // The checker keeps a reference to the text, not a copy, so the text must outlive it; IsJson
    // builds and uses one within a single expression.
    explicit JsonChecker(const std::string& text) : m_text(text) {}

    bool Document()
    {
        Space();
        if (!Value()) {
            return false;
        }
        // Value stops right after the value it read, so white space and then the very end must
        // follow: "1 2" leaves the position at the 2 and is refused.
        Space();
        return m_at == m_text.size();
    }

private:
    // The first character alone picks the rule. Object, Array and String rely on this: they step
    // over their opening character without testing it. A character that starts nothing falls to
    // Number, which fails for want of a digit.
    bool Value()
    {
        Space();
        if (m_at >= m_text.size()) {
            return false;
        }
        switch (m_text[m_at]) {
        case '{': return Object();
        case '[': return Array();
        case '"': return String();
        case 't': return Word("true");
        case 'f': return Word("false");
        case 'n': return Word("null");
        default: return Number();
        }
    }
    bool Object()
    {
        ++m_at;
        Space();
        if (Peek('}')) {
            return true;
        }
        // Once a comma is taken the loop demands another key, so {"a":1,} fails at the closing
        // brace. Array refuses [1,] likewise, because Value finds no value at the bracket.
        do {
            Space();
            if (m_at >= m_text.size() || m_text[m_at] != '"' || !String()) {
                return false;
            }
            Space();
            if (!Peek(':') || !Value()) {
                return false;
            }
            Space();
        } while (Peek(','));
        return Peek('}');
    }
    bool Array()
    {
        ++m_at;
        Space();
        if (Peek(']')) {
            return true;
        }
        do {
            if (!Value()) {
                return false;
            }
            Space();
        } while (Peek(','));
        return Peek(']');
    }
    bool String()
    {
        ++m_at;
        while (m_at < m_text.size()) {
            // Unsigned, because a UTF-8 byte from 0x80 up would be negative in a signed char and
            // be refused below as a control character. Such bytes pass here unexamined; IsUtf8 is
            // the check for them.
            const auto c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                if (m_at >= m_text.size()) {
                    return false;
                }
                const char escape = m_text[m_at++];
                if (escape == 'u') {
                    for (int i = 0; i < 4; ++i) {
                        if (m_at >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_at++]))) {
                            return false;
                        }
                    }
                } else if (std::string("\"\\/bfnrt").find(escape) == std::string::npos) {
                    return false;
                }
            }
        }
        return false;
    }
    bool Number()
    {
        const std::size_t start = m_at;
        Peek('-');
        if (!Digits()) {
            return false;
        }
        // Digits has succeeded, so a digit surely follows a minus sign and start + 1 is within the
        // text. "0" and "-0" have the lengths 1 and 2 allowed here; "01" has length 2 and fails.
        if (m_text[start] == '0' || (m_text[start] == '-' && m_text[start + 1] == '0')) {
            if (m_at - start > (m_text[start] == '-' ? 2u : 1u)) {
                return false;  // no leading zeros
            }
        }
        // The point is consumed before the digits are asked for, so "1." fails, while a number
        // without a point skips the test.
        if (Peek('.') && !Digits()) {
            return false;
        }
        if (Peek('e') || Peek('E')) {
            if (!Peek('+')) {
                Peek('-');
            }
            return Digits();
        }
        return true;
    }
    bool Digits()
    {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
            ++m_at;
        }
        return m_at > start;
    }
    bool Word(const char* word)
    {
        const std::string expected(word);
        // Near the end compare sees only what is left, so "tru" differs from "true" without
        // reading past the text. In "truex" the word matches and the x is left for the caller to
        // refuse.
        if (m_text.compare(m_at, expected.size(), expected) != 0) {
            return false;
        }
        m_at += expected.size();
        return true;
    }
    // Consumes the character when it matches and leaves the position alone when not, so callers
    // must not step over it again.
    bool Peek(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    void Space()
    {
        while (m_at < m_text.size() && std::string(" \t\r\n").find(m_text[m_at]) != std::string::npos) {
            ++m_at;
        }
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

}  // namespace

ToolResult RunZantAddin(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    ToolResult result;
    result.status = tool::RunTool(arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

bool IsJson(const std::string& text)
{
    return JsonChecker(text).Document();
}

bool IsUtf8(const std::string& text)
{
    // Round trip through the standard library's strict converter.
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a continuation byte.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82
        // AC gives 2, then 0x82, then 0x20AC.
        unsigned long c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // Indexed by length, the smallest code point that needs that many bytes. C0 80 decodes to
        // 0, below 0x80, and is refused as overlong; surrogates and values above 0x10FFFF are
        // refused too.
        const unsigned long minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < minimum[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return false;
        }
        at += length;
    }
    return true;
}

std::vector<std::string> LinesAfter(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // A line shorter than the prefix compares unequal, and a match counts only at the line's
        // start. An empty prefix gives back every line.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            lines.push_back(line.substr(prefix.size()));
        }
    }
    return lines;
}

std::string Argument(const std::wstring& path)
{
    return StringUtil::ToString(path);
}

std::string InJson(const std::wstring& text)
{
    std::string escaped;
    for (const char c : StringUtil::ToString(text)) {
        // Escaping byte by byte after the conversion is sound because no byte of a multi-byte
        // UTF-8 character equals a backslash or a quote. Control characters pass unescaped, and no
        // surrounding quotes are added.
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

unsigned long WaitForMarker(const std::wstring& marker)
{
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(Native(marker)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    unsigned long id = 0;
    // If the wait ended without a file, the stream fails to open and the extraction leaves id at
    // 0.
    std::ifstream(Native(marker)) >> id;
    return id;
}

}  // namespace zant::test
