// A child program for the tests of the OS layer's child processes: ends in the way it is told,
// hangs, or tells its parent through the channel it was handed what it was given.
//   ProcessProbe exit N | abort | trap | kill-self | hang
//   ProcessProbe arguments CHANNEL ARG...   each argument as it arrived, each followed by a zero
//   ProcessProbe streams CHANNEL            the identities of its three standard streams, a line each
//   ProcessProbe grandchild CHANNEL then    starts "ProcessProbe hang", writes its process id and a
//                                           line end, then hangs ("then" hang) or exits 0 ("then" exit)
#include "zant/os/ChildProcess.h"
#include "zant/os/OsLayer.h"
#include "zant/os/Process.h"
#include "zant/test/OsProbe.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace os = zant::os;

bool Say(const std::string& channel, const std::string& text)
{
    const os::ChannelEnd end = os::ChannelEndFromText(std::wstring(channel.begin(), channel.end()));
    return end != os::kNoChannel && os::WriteChannel(end, text.data(), text.size());
}

[[noreturn]] void Hang()
{
    std::this_thread::sleep_for(std::chrono::seconds(60));  // killed long before
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    zant::test::TurnOffCoreFiles();  // the deaths asked for are the point
    const std::vector<std::string> arguments = os::ProgramArguments(argc, argv);
    const std::string what = arguments.empty() ? std::string() : arguments[0];
    if (what == "exit" && arguments.size() == 2) {
        return std::atoi(arguments[1].c_str());
    }
    if (what == "abort") {
        std::abort();
    }
    if (what == "trap") {
        __builtin_trap();  // SIGILL; an illegal-instruction exception on Windows
    }
    if (what == "kill-self") {
        os::StopProcess(os::CurrentProcessId(), 9);
        Hang();
    }
    if (what == "hang") {
        Hang();
    }
    if (what == "arguments" && arguments.size() >= 2) {
        std::string text;
        for (std::size_t i = 2; i < arguments.size(); ++i) {
            text += arguments[i] + '\0';
        }
        return Say(arguments[1], text) ? 0 : 3;
    }
    if (what == "streams" && arguments.size() == 2) {
        std::string text;
        for (int stream = 0; stream < 3; ++stream) {
            text += zant::test::StreamIdentity(stream) + "\n";
        }
        return Say(arguments[1], text) ? 0 : 3;
    }
    if (what == "grandchild" && arguments.size() == 3) {
        os::ChildProcess grandchild = os::StartProgram(os::GetExecutablePath(), {L"hang"});
        if (!grandchild || !Say(arguments[1], std::to_string(os::ProcessId(grandchild)) + "\n")) {
            return 3;
        }
        if (arguments[2] == "exit") {
            return 0;  // the grandchild left running, for the parent's wait to end
        }
        Hang();
    }
    return 2;
}
