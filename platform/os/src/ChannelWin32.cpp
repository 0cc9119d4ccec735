// Win32 backend of the channels to child processes: CreatePipe, PeekNamedPipe, ReadFile, WriteFile.
#include "zant/os/ChildProcess.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace zant::os {

// Neither end is inheritable at first: StartProgram marks the write end so just before it creates
// the child, then closes this process's copy. `channel` is set only on success.
bool OpenChannel(Channel& channel)
{
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};  // inherited only when handed over
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &attributes, 0)) {
        return false;
    }
    channel.read = reinterpret_cast<ChannelEnd>(read);
    channel.write = reinterpret_cast<ChannelEnd>(write);
    return true;
}

bool WriteChannel(ChannelEnd end, const char* bytes, std::size_t size) noexcept
{
    while (size > 0) {
        DWORD written = 0;
        // A size_t may not fit a DWORD, so the bytes go in chunks: 150000 go as 65536, 65536 and
        // 18928.
        const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        if (!::WriteFile(reinterpret_cast<HANDLE>(end), bytes, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

ChannelRead ReadChannel(ChannelEnd end, std::string& bytes, int waitMs)
{
    const HANDLE pipe = reinterpret_cast<HANDLE>(end);
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(waitMs < 0 ? 0 : waitMs);
    for (;;) {
        DWORD available = 0;
        // Peeking takes nothing out and does not wait for bytes, whereas ReadFile on an empty pipe
        // would block past the deadline.
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return ChannelRead::Closed;  // every writer is gone (ERROR_BROKEN_PIPE)
        }
        if (available > 0) {
            char buffer[65536];
            DWORD got = 0;
            // Asks for no more than is there: of 100000 waiting bytes, this call appends 65536 and
            // leaves 34464 for the next.
            const DWORD wanted = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
            if (!::ReadFile(pipe, buffer, wanted, &got, nullptr) || got == 0) {
                return ChannelRead::Closed;
            }
            bytes.append(buffer, got);
            return ChannelRead::Data;
        }
        // Checked after the peek, so a wait of 0 still returns bytes that have already arrived.
        if (::GetTickCount64() >= deadline) {
            return ChannelRead::Nothing;
        }
        ::Sleep(5);  // an anonymous pipe cannot be waited on
    }
}

void CloseChannel(ChannelEnd end) noexcept
{
    // StartProgram and StartBody leave kNoChannel in a write end they closed, so closing it again
    // does nothing.
    if (end != kNoChannel) {
        ::CloseHandle(reinterpret_cast<HANDLE>(end));
    }
}

}  // namespace zant::os
