// What a run's child process tells its parent, one record per line through a pipe.
#include "RunChannel.h"

#include "zant/os/Process.h"

#include <chrono>
#include <thread>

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

ChannelWriter::ChannelWriter(os::ChannelEnd end) : m_end(end), m_owner(os::CurrentProcessId())
{
}

void ChannelWriter::Write(const ChannelRecord& record)
{
    if (m_end == os::kNoChannel || os::CurrentProcessId() != m_owner) {
        return;
    }
    std::string line = record.kind;
    for (const std::string& field : record.fields) {
        line += " " + Hex(field);
    }
    line += "\n";
    if (!os::WriteChannel(m_end, line.data(), line.size())) {
        m_end = os::kNoChannel;  // the parent is gone: nobody reads what follows
    }
}

std::vector<ChannelRecord> ChannelReader::ReadNew(int waitMs)
{
    std::vector<ChannelRecord> records;
    if (m_closed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));  // what the caller waits for is elsewhere
        return records;
    }
    // What is there, up to a bound once a record is complete: a child that writes without a
    // pause still gets relayed, and a record longer than the bound still gets read whole.
    const std::size_t before = m_partial.size();
    std::size_t scanned = before;
    bool complete = false;
    for (os::ChannelRead read; (!complete || m_partial.size() - before < (1u << 20)) &&
                               (read = os::ReadChannel(m_end, m_partial, waitMs)) != os::ChannelRead::Nothing;
         waitMs = 0) {
        if (read == os::ChannelRead::Closed) {
            m_closed = true;
            break;
        }
        complete = complete || m_partial.find('\n', scanned) != std::string::npos;
        scanned = m_partial.size();
    }
    std::size_t start = 0;
    for (std::size_t end; (end = m_partial.find('\n', start)) != std::string::npos; start = end + 1) {
        records.push_back(Parse(m_partial.substr(start, end - start)));
    }
    m_partial.erase(0, start);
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
