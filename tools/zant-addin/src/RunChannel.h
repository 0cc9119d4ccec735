// What a run's child process tells its parent, one record per line in a file: its report text as
// it is written, each event and warning, the add-in under way when it died, and its end.
#pragma once

#include <fstream>
#include <streambuf>
#include <string>
#include <vector>

namespace zant::tool {

/// One record: its kind ("out", "event", "warning", "underway", "end") and its fields.
struct ChannelRecord {
    std::string kind;
    std::vector<std::string> fields;
};

/// The child's end of the channel: appends records, each flushed at once, so that whatever was
/// written before the process died is there to read.
class ChannelWriter {
public:
    explicit ChannelWriter(const std::wstring& path);

    bool IsOpen() const { return static_cast<bool>(m_file); }
    void Write(const ChannelRecord& record);

private:
    std::ofstream m_file;
};

/// The parent's end: reads the records completed so far, each once.
class ChannelReader {
public:
    explicit ChannelReader(const std::wstring& path) : m_path(path) {}
    std::vector<ChannelRecord> ReadNew();

private:
    std::wstring m_path;
    long m_offset = 0;
    std::string m_partial;
};

/// A stream buffer that sends everything written to it as "out" records.
class ChannelOutput final : public std::streambuf {
public:
    explicit ChannelOutput(ChannelWriter& writer) : m_writer(writer) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    ChannelWriter& m_writer;
};

}  // namespace zant::tool
