// What a run's child process tells its parent, one record per line through a pipe only the two
// hold: its report text as it is written, each step, event and warning, the add-in under way when
// it died, its JSON document, and its end.
#pragma once

#include "zant/os/ChildProcess.h"

#include <streambuf>
#include <string>
#include <vector>

namespace zant::tool {

/// One record: its kind ("out", "step", "unload", "event", "warning", "journal", "underway",
/// "document", "end") and its fields.
struct ChannelRecord {
    std::string kind;
    std::vector<std::string> fields;
};

/// The child's end of the channel: writes each record at once, so that whatever was written
/// before the process died is there to read. Only the process that made the writer writes: a
/// copy of the child that add-in code forked says nothing through it.
class ChannelWriter {
public:
    explicit ChannelWriter(os::ChannelEnd end);

    void Write(const ChannelRecord& record);

private:
    os::ChannelEnd m_end;
    unsigned long m_owner;  // the process id of the child
};

/// The parent's end: the records completed so far, each once.
class ChannelReader {
public:
    explicit ChannelReader(os::ChannelEnd end) : m_end(end) {}

    /// Waits up to `waitMs` milliseconds for more and returns every record completed meanwhile.
    std::vector<ChannelRecord> ReadNew(int waitMs);
    /// Every writer is gone and everything was read.
    bool Closed() const { return m_closed; }

private:
    os::ChannelEnd m_end;
    bool m_closed = false;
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
