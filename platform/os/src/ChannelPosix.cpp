// POSIX backend of the channels to child processes: pipe2, poll, read, write.
#include "zant/os/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zant::os {

// Both ends close on exec; AddRedirections lifts that for the write end a spawned program is to
// keep. `channel` is untouched on failure.
bool OpenChannel(Channel& channel)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    channel.read = ends[0];
    channel.write = ends[1];
    return true;
}

bool WriteChannel(ChannelEnd end, const char* bytes, std::size_t size) noexcept
{
    // A pipe may take only part of the bytes, so the rest is offered again; on false, some may
    // already have gone out.
    while (size > 0) {
        const ssize_t written = ::write(static_cast<int>(end), bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

ChannelRead ReadChannel(ChannelEnd end, std::string& bytes, int waitMs)
{
    pollfd ready{static_cast<int>(end), POLLIN, 0};
    int count = 0;
    do {
        count = ::poll(&ready, 1, waitMs);
    } while (count < 0 && errno == EINTR);
    // A hang-up also ends the poll with a count above 0, so the read below meets the end of the
    // pipe and gives Closed, not Nothing. That needs every copy of the write end closed, the
    // parent's included.
    if (count == 0) {
        return ChannelRead::Nothing;
    }
    char buffer[65536];
    ssize_t got = 0;
    do {
        got = ::read(static_cast<int>(end), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return ChannelRead::Closed;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
    return ChannelRead::Data;
}

void CloseChannel(ChannelEnd end) noexcept
{
    if (end != kNoChannel) {
        ::close(static_cast<int>(end));
    }
}

}  // namespace zant::os
