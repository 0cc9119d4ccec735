// What child processes share on every system: a channel end's number on a command line, how an
// end reads as a shell's status, and the choice between a forked body and the program.
#include "zant/os/ChildProcess.h"

#include <climits>

namespace zant::os {

std::wstring ChannelEndText(ChannelEnd end)
{
    return std::to_wstring(end);
}

ChannelEnd ChannelEndFromText(const std::wstring& text)
{
    // A descriptor is an int, and a handle that a child inherits fits one too (64-bit Windows
    // keeps handles to 32 significant bits): a larger number names no end and never wraps to one.
    if (text.empty() || text.size() > 10) {
        return kNoChannel;
    }
    long long number = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return kNoChannel;
        }
        number = number * 10 + (c - L'0');
    }
    return number > INT_MAX ? kNoChannel : static_cast<ChannelEnd>(number);
}

int ProcessEnd::Status() const noexcept
{
    switch (way) {
    case Way::Exited:
    case Way::Exception:
        return code;
    case Way::Signalled:
        return 128 + code;
    case Way::Unknown:
        break;
    }
    return -1;
}

ChildProcess StartBodyOrProgram(const std::function<int()>& body, const std::wstring& program,
                                const std::vector<std::wstring>& arguments, const StartOptions& options)
{
    return CanStartBody() ? StartBody(body, options) : StartProgram(program, arguments, options);
}

}  // namespace zant::os
