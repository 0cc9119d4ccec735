// Tests of the OS layer's child processes with a real child program (ProcessProbe): how a child
// ended, waiting within a time limit, killing a child and its group, its arguments through the
// command line, its standard streams and the channel it is handed; and a forked body, where the
// system can fork.
#include "zant/os/ChildProcess.h"
#include "zant/os/Process.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zant::test {
namespace {

using Way = os::ProcessEnd::Way;

std::wstring ProbePath()
{
    return ExecutableDirectory() + L"ProcessProbe" + StringUtil::ToWString(ZANT_TEST_EXECUTABLE_SUFFIX);
}

// Reads the channel until `enough` says so or every writer is gone, a minute at most.
std::string ReadUntil(os::ChannelEnd end, bool (*enough)(const std::string&))
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!enough(bytes) && std::chrono::steady_clock::now() < deadline &&
           os::ReadChannel(end, bytes, 100) != os::ChannelRead::Closed) {
    }
    return bytes;
}

bool Never(const std::string&)
{
    return false;
}

bool HasLine(const std::string& bytes)
{
    return bytes.find('\n') != std::string::npos;
}

// Whether the process `id` is gone within half a minute (a hanging probe left alone sleeps for a
// minute).
bool Ends(unsigned long id)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (os::ProcessIsRunning(id) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !os::ProcessIsRunning(id);
}

// A probe started with a channel: the channel's read end stays here.
struct ProbeRun {
    os::Channel channel;
    os::ChildProcess child;

    ProbeRun(const std::wstring& what, const std::vector<std::wstring>& rest, os::StartOptions options = {})
    {
        if (!os::OpenChannel(channel)) {
            return;
        }
        std::vector<std::wstring> arguments{what, os::ChannelEndText(channel.write)};
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        options.channel = &channel;
        child = os::StartProgram(ProbePath(), arguments, options);
    }
    ~ProbeRun()
    {
        os::KillProcess(child);
        os::WaitProcess(child);
        os::CloseChannel(channel.read);
    }
};

TEST(ChildProcessTest, TellsHowAProgramEnded)
{
    const bool posix = os::CanStartBody();
    const struct {
        std::vector<std::wstring> arguments;
        os::ProcessEnd posix;
        os::ProcessEnd windows;
        int status;  // as a shell says it, on either
    } cases[] = {
        {{L"exit", L"0"}, {Way::Exited, 0}, {Way::Exited, 0}, 0},
        {{L"exit", L"3"}, {Way::Exited, 3}, {Way::Exited, 3}, 3},
        {{L"exit", L"125"}, {Way::Exited, 125}, {Way::Exited, 125}, 125},
        {{L"abort"}, {Way::Signalled, SIGABRT}, {Way::Exited, 3}, posix ? 134 : 3},
        {{L"trap"}, {Way::Signalled, SIGILL}, {Way::Exception, static_cast<int>(0xC000001Du)}, posix ? 132 : static_cast<int>(0xC000001Du)},
        {{L"kill-self"}, {Way::Signalled, 9}, {Way::Exited, 137}, 137},
        {{L"unknown"}, {Way::Exited, 2}, {Way::Exited, 2}, 2},
    };
    for (const auto& each : cases) {
        const std::string name = StringUtil::ToString(each.arguments[0]);
        os::ChildProcess child = os::StartProgram(ProbePath(), each.arguments);
        ASSERT_TRUE(child) << name;
        const std::optional<os::ProcessEnd> end = os::WaitProcess(child);
        ASSERT_TRUE(end.has_value()) << name;
        const os::ProcessEnd& expected = posix ? each.posix : each.windows;
        EXPECT_EQ(end->way, expected.way) << name;
        EXPECT_EQ(end->code, expected.code) << name;
        EXPECT_EQ(end->Status(), each.status) << name;
        EXPECT_FALSE(child) << name << ": freed once it has ended";
    }
}

TEST(ChildProcessTest, AProgramThatCannotStartAndAnEmptyChildSayNothingMore)
{
    os::Channel channel;
    ASSERT_TRUE(os::OpenChannel(channel));
    os::StartOptions options;
    options.channel = &channel;
    os::ChildProcess none = os::StartProgram(ProbePath() + L".absent", {}, options);
    EXPECT_FALSE(none);
    EXPECT_EQ(channel.write, os::kNoChannel) << "the write end is closed even when nothing started";
    std::string bytes;
    EXPECT_EQ(os::ReadChannel(channel.read, bytes, 0), os::ChannelRead::Closed) << "no writer is left";
    os::CloseChannel(channel.read);
    const std::optional<os::ProcessEnd> end = os::WaitProcess(none, 0);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->way, Way::Unknown);
    EXPECT_EQ(end->Status(), -1);
    EXPECT_EQ(os::ProcessId(none), 0u);
    os::KillProcess(none);  // nothing to kill: no effect
}

// A hanging child: no end within a time limit, then killed, its end within the next.
TEST(ChildProcessTest, WaitsWithinATimeLimitAndKills)
{
    os::ChildProcess child = os::StartProgram(ProbePath(), {L"hang"});
    ASSERT_TRUE(child);
    const unsigned long id = os::ProcessId(child);
    EXPECT_FALSE(os::WaitProcess(child, 0).has_value());
    EXPECT_FALSE(os::WaitProcess(child, 20).has_value());
    EXPECT_TRUE(child) << "still there to wait for";
    EXPECT_TRUE(os::ProcessIsRunning(id));
    os::KillProcess(child);
    const std::optional<os::ProcessEnd> end = os::WaitProcess(child, 60 * 1000);
    ASSERT_TRUE(end.has_value()) << "a killed child ends within a minute";
    EXPECT_EQ(end->Status(), 137);
    EXPECT_FALSE(os::ProcessIsRunning(id));
}

// With a group of its own, what the child started goes too: when the child is killed, and when
// the child has ended by itself and is waited for.
TEST(ChildProcessTest, AGroupOfItsOwnTakesWhatTheChildStartedAlong)
{
    for (const bool kill : {true, false}) {
        os::StartOptions options;
        options.ownGroup = true;
        ProbeRun run(L"grandchild", {kill ? L"hang" : L"exit"}, options);
        ASSERT_TRUE(run.child);
        const std::string said = ReadUntil(run.channel.read, HasLine);
        const unsigned long grandchild = std::stoul("0" + said.substr(0, said.find('\n')));
        ASSERT_NE(grandchild, 0u) << "the child started nothing: " << said;
        if (kill) {
            os::KillProcess(run.child);
        }
        const std::optional<os::ProcessEnd> end = os::WaitProcess(run.child);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->Status(), kill ? 137 : 0);
        EXPECT_TRUE(Ends(grandchild)) << (kill ? "killed" : "waited for");
        os::StopProcess(grandchild, 9);  // not left for the rest of the suite
    }
}

// Whatever the characters, each argument arrives as it was given: quotes, backslashes before
// them and at the end, spaces, an empty one, and characters beyond ASCII (UTF-16 on Windows).
TEST(ChildProcessTest, ArgumentsArriveUnchanged)
{
    const std::vector<std::wstring> arguments{L"plain", L"", L"with space", L"quote\"inside", L"trailing\\",
                                              L"back\\\\\"slash", L"\\\\server\\share", L"tab\there",
                                              L"é", L"插件"};
    ProbeRun run(L"arguments", arguments);
    ASSERT_TRUE(run.child);
    const std::string said = ReadUntil(run.channel.read, Never);
    EXPECT_EQ(os::WaitProcess(run.child)->Status(), 0);
    std::vector<std::wstring> arrived;
    for (std::size_t start = 0, end; (end = said.find('\0', start)) != std::string::npos; start = end + 1) {
        arrived.push_back(StringUtil::ToWString(said.substr(start, end - start)));
    }
    EXPECT_EQ(arrived, arguments);
}

// Where each standard stream of the child goes: this process's own, the null device, or (for its
// output) this process's standard error. Identities the system cannot give (Windows pipes) are
// not compared.
TEST(ChildProcessTest, StandardStreamsGoWhereTheyAreSent)
{
    const struct {
        const char* name;
        os::StreamTo input, output, error;
        std::vector<std::string> expected;  // a stream of this process (its number), or "null"
    } cases[] = {
        {"inherited", os::StreamTo::Inherit, os::StreamTo::Inherit, os::StreamTo::Inherit, {"0", "1", "2"}},
        {"none", os::StreamTo::Null, os::StreamTo::Null, os::StreamTo::Null, {"null", "null", "null"}},
        {"output to error", os::StreamTo::Inherit, os::StreamTo::StandardError, os::StreamTo::Inherit, {"0", "2", "2"}},
        {"error only to null", os::StreamTo::Inherit, os::StreamTo::Inherit, os::StreamTo::Null, {"0", "1", "null"}},
    };
    for (const auto& each : cases) {
        os::StartOptions options;
        options.input = each.input;
        options.output = each.output;
        options.error = each.error;
        std::vector<std::string> starts{"program"};
        if (os::CanStartBody()) {
            starts.push_back("body");
        }
        for (const std::string& start : starts) {
            std::string said;
            if (start == "program") {
                ProbeRun run(L"streams", {}, options);
                ASSERT_TRUE(run.child) << each.name;
                said = ReadUntil(run.channel.read, Never);
                EXPECT_EQ(os::WaitProcess(run.child)->Status(), 0) << each.name;
            } else {
                os::Channel channel;
                ASSERT_TRUE(os::OpenChannel(channel));
                options.channel = &channel;
                const os::ChannelEnd write = channel.write;
                os::ChildProcess child = os::StartBody(
                    [write] {
                        std::string text;
                        for (int stream = 0; stream < 3; ++stream) {
                            text += StreamIdentity(stream) + "\n";
                        }
                        return os::WriteChannel(write, text.data(), text.size()) ? 0 : 3;
                    },
                    options);
                options.channel = nullptr;
                ASSERT_TRUE(child) << each.name;
                said = ReadUntil(channel.read, Never);
                os::CloseChannel(channel.read);
                EXPECT_EQ(os::WaitProcess(child)->Status(), 0) << each.name;
            }
            std::vector<std::string> identities;
            for (std::size_t from = 0, end; (end = said.find('\n', from)) != std::string::npos; from = end + 1) {
                identities.push_back(said.substr(from, end - from));
            }
            ASSERT_EQ(identities.size(), 3u) << each.name << " (" << start << "): " << said;
            for (std::size_t stream = 0; stream < 3; ++stream) {
                const std::string& expected = each.expected[stream];
                const std::string wanted = expected == "null" ? expected : StreamIdentity(std::stoi(expected));
                if (!wanted.empty() && !identities[stream].empty()) {
                    EXPECT_EQ(identities[stream], wanted) << each.name << " (" << start << "), stream " << stream;
                } else if (expected == "null") {
                    ADD_FAILURE() << each.name << " (" << start << "): stream " << stream << " is not the null device";
                }
            }
        }
    }
}

// A forked body (POSIX): its result, its death, and nothing of the parent's exit handlers.
TEST(ChildProcessTest, ABodyEndsWithItsResult)
{
    if (!os::CanStartBody()) {
        EXPECT_FALSE(os::StartBody([] { return 0; }));
        GTEST_SKIP() << "no copy of a running process on this system";
    }
    const struct {
        const char* name;
        int (*body)();
        os::ProcessEnd expected;
    } cases[] = {
        {"returns 7", [] { return 7; }, {Way::Exited, 7}},
        {"killed", [] { return os::StopProcess(os::CurrentProcessId(), 9) ? 100 : 101; }, {Way::Signalled, 9}},
        {"exit handlers skipped", [] {
             std::atexit([] { std::_Exit(42); });
             return 0;
         },
         {Way::Exited, 0}},
    };
    for (const auto& each : cases) {
        os::ChildProcess child = os::StartBody(each.body);
        ASSERT_TRUE(child) << each.name;
        const std::optional<os::ProcessEnd> end = os::WaitProcess(child);
        ASSERT_TRUE(end.has_value()) << each.name;
        EXPECT_EQ(*end, each.expected) << each.name;
    }
}

TEST(ChildProcessTest, AChannelEndReadsBackFromItsText)
{
    for (const os::ChannelEnd end : {os::ChannelEnd{0}, os::ChannelEnd{3}, os::ChannelEnd{1234567}, os::ChannelEnd{2147483647}}) {
        EXPECT_EQ(os::ChannelEndFromText(os::ChannelEndText(end)), end);
    }
    for (const wchar_t* text : {L"", L"-1", L"12a", L" 3", L"2147483648", L"99999999999", L"0x10"}) {
        EXPECT_EQ(os::ChannelEndFromText(text), os::kNoChannel) << StringUtil::ToString(text);
    }
}

}  // namespace
}  // namespace zant::test
