// What a run's child process tells its parent, one record per line in a file.
#include "RunChannel.h"

#include "zant/os/OsLayer.h"

#include <fstream>

namespace zant::tool {
namespace {

// Fields are written in hexadecimal: any bytes (line ends, bytes that are not UTF-8) survive.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Goes through unsigned char because a plain char may be negative: the byte 0xE9 gives
        // "e9".
        hex += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        hex += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

int Digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
}

std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(Digit(hex[i]) * 16 + Digit(hex[i + 1]));
    }
    return bytes;
}

ChannelRecord Parse(const std::string& line)
{
    ChannelRecord record;
    std::size_t at = line.find(' ');
    record.kind = line.substr(0, at);
    // Each space opens a field, even an empty one: "out 41 " gives the kind "out" and the fields
    // "A" and "". The kind itself is not in hexadecimal, so it must hold no space or line end.
    while (at != std::string::npos) {
        const std::size_t next = line.find(' ', at + 1);
        record.fields.push_back(Unhex(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1)));
        at = next;
    }
    return record;
}

}  // namespace

// Append mode keeps the records already in the file; binary mode keeps line ends untranslated, so
// the reader's offset counts the same bytes.
ChannelWriter::ChannelWriter(const std::wstring& path)
    : m_file(os::ToNativePath(path), std::ios::binary | std::ios::app)
{
}

void ChannelWriter::Write(const ChannelRecord& record)
{
    if (!m_file) {
        return;
    }
    std::string line = record.kind;
    for (const std::string& field : record.fields) {
        line += " " + Hex(field);
    }
    line += "\n";
    m_file.write(line.data(), static_cast<std::streamsize>(line.size()));
    // Flushed for each record, so it has left this process's buffer even if the process then ends
    // abruptly.
    m_file.flush();
}

std::vector<ChannelRecord> ChannelReader::ReadNew()
{
    std::vector<ChannelRecord> records;
    std::ifstream file(os::ToNativePath(m_path), std::ios::binary);
    // A file that is not there yet gives no records and leaves the offset alone, so the next call
    // tries again from the same place.
    if (!file || !file.seekg(m_offset)) {
        return records;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The offset also passes an unfinished line, which waits in m_partial: "out 4" now and "1"
    // with its line end later make one record.
    m_offset += static_cast<long>(bytes.size());
    m_partial += bytes;
    for (std::size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
        records.push_back(Parse(m_partial.substr(0, end)));
        m_partial.erase(0, end + 1);
    }
    return records;
}

ChannelOutput::int_type ChannelOutput::overflow(int_type c)
{
    if (c != traits_type::eof()) {
        m_writer.Write({"out", {std::string(1, static_cast<char>(c))}});
    }
    return c;
}

std::streamsize ChannelOutput::xsputn(const char* text, std::streamsize count)
{
    // One record for the whole text, where overflow writes one per character. `count` is returned
    // even if the writer dropped the record, so the stream carries on.
    m_writer.Write({"out", {std::string(text, static_cast<std::size_t>(count))}});
    return count;
}

}  // namespace zant::tool
