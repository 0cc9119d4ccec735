// zant-addin's output as a contract: texts from descriptors cannot steer the terminal, the JSON
// is one valid UTF-8 document whatever the file names hold, and what keeps a command from
// reporting goes to standard error, not into the report.
#include "TextEscape.h"
#include "ToolRunner.h"

#include "zant/test/Files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace zant::test {
namespace {

TEST(ToolOutput, ControlCharactersFromDescriptorsAreEscaped)
{
    TempTree tree;
    // An id that would clear the screen and forge the closing line (the parser makes its
    // carriage return a line feed).
    Descriptor forged = AddinDescriptor(L"A\x1b[2J\nno problems found\r", L"A", false, false, {L"x\x07y"});
    forged.name = L"tab\there";
    tree.WriteDescriptor("Forged.addin", forged);
    for (const char* command : {"list", "check", "graph"}) {
        const ToolResult result = RunZantAddin({command, Argument(tree.Path())});
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << command;
        EXPECT_EQ(result.out.find('\x07'), std::string::npos) << command;
        EXPECT_EQ(result.out.find('\r'), std::string::npos) << command;
        EXPECT_EQ(result.out.find("\nno problems found"), std::string::npos) << command;
        // dot quoting doubles the escapes' backslashes.
        EXPECT_CONTAINS(result.out, std::string(command) == "graph" ? "A\\\\x1B[2J\\\\x0Ano problems found\\\\x0A"
                                                                    : "A\\x1B[2J\\x0Ano problems found\\x0A");
    }
    const ToolResult list = RunZantAddin({"list", Argument(tree.Path())});
    EXPECT_CONTAINS(list.out, "tab\\x09here");
    const ToolResult json = RunZantAddin({"list", Argument(tree.Path()), "--json"});
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_CONTAINS(json.out, "\"id\":\"A\\u001b[2J\\nno problems found\\n\"");
}

// The bidirectional controls and their neighbours: each control is shown as "\uHHHH" in text
// reports, every other character passes unchanged.
TEST(ToolOutput, BidirectionalControlsAreEscapedInText)
{
    const struct {
        wchar_t character;
        const char* shown;
    } cases[] = {
        {L'\x061C', "\\u061C"}, {L'\x200E', "\\u200E"}, {L'\x200F', "\\u200F"}, {L'\x202A', "\\u202A"},
        {L'\x202E', "\\u202E"}, {L'\x2066', "\\u2066"}, {L'\x2069', "\\u2069"},
        {L'\x061B', "\xD8\x9B"}, {L'\x200D', "\xE2\x80\x8D"}, {L'\x2010', "\xE2\x80\x90"},
        {L'\x202F', "\xE2\x80\xAF"}, {L'\x2065', "\xE2\x81\xA5"}, {L'\x206A', "\xE2\x81\xAA"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(zant::tool::EscapedUtf8(std::wstring(L"a") + each.character + L"b"), std::string("a") + each.shown + "b")
            << std::hex << static_cast<unsigned long>(each.character);
    }
}

// An id holding U+202E (RIGHT-TO-LEFT OVERRIDE) would show the rest of its line reversed, so an
// operator could read a different id or verdict than the one printed. JSON keeps the code point.
TEST(ToolOutput, RightToLeftOverrideInAnIdIsEscapedInTextOnly)
{
    TempTree tree;
    tree.WriteDescriptor("Forged.addin", AddinDescriptor(L"Sketch\x202E" L"depyek", L"A"));
    const std::string override = "\xE2\x80\xAE";  // U+202E in UTF-8
    for (const char* command : {"list", "check", "graph", "run"}) {
        const ToolResult text = RunZantAddin({command, Argument(tree.Path())});
        EXPECT_EQ(text.out.find(override), std::string::npos) << command << text.out;
        // dot quoting doubles the escape's backslash.
        EXPECT_CONTAINS(text.out, std::string(command) == "graph" ? "Sketch\\\\u202Edepyek" : "Sketch\\u202Edepyek");
        const ToolResult json = RunZantAddin({command, Argument(tree.Path()), "--json"});
        EXPECT_TRUE(IsJson(json.out)) << command << json.out;
        EXPECT_CONTAINS(json.out, "\"Sketch" + override + "depyek\"");
    }
}

#ifndef _WIN32
// Bytes that are not UTF-8 in a file name: written as the text "\xHH", in JSON as in text.
TEST(ToolOutput, JsonStaysValidUtf8WithFileNamesThatAreNotUtf8)
{
    TempTree tree;
    tree.WriteDescriptor("bad\x9f\xff/A.addin", AddinDescriptor(L"A", L"A"));
    Descriptor lost = AddinDescriptor(L"L", L"A");
    lost.relativePath = L"gone";
    tree.WriteDescriptor("bad\x9f\xff/L.addin", lost);
    for (const char* command : {"list", "check", "graph", "run"}) {
        const ToolResult json = RunZantAddin({command, Argument(tree.Path()), "--json"});
        EXPECT_TRUE(IsJson(json.out)) << command << json.out;
        EXPECT_TRUE(IsUtf8(json.out)) << command;
        if (std::string(command) != "graph") {
            EXPECT_CONTAINS(json.out, "bad\\\\x9F\\\\xFF");
        }
        const ToolResult text = RunZantAddin({command, Argument(tree.Path())});
        EXPECT_TRUE(IsUtf8(text.out)) << command;
        if (std::string(command) != "graph") {  // a graph names ids only
            EXPECT_CONTAINS(text.out, "bad\\x9F\\xFF");
        }
    }
}

// With no file descriptor left for the pipe to its child, run cannot start: it says so on
// standard error, and standard output, its report (with --json, the document), stays empty.
TEST(ToolOutput, RunThatCannotStartItsChildSaysSoOnStandardError)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' run time opens a pipe of its own to check a pointer (the vptr check of
    // UndefinedBehaviorSanitizer): without file descriptors it calls every object invalid.
    GTEST_SKIP() << "the sanitizers need file descriptors of their own";
#endif
    TempTree tree;
    tree.WriteDescriptor("A.addin", AddinDescriptor(L"A", L"A", true));
    const int lowestFree = fcntl(0, F_DUPFD, 0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const bool json : {false, true}) {
        rlimit none = saved;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        const ToolResult result = json ? RunZantAddin({"run", "--json", Argument(tree.Path())})
                                       : RunZantAddin({"run", Argument(tree.Path())});
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_EQ(result.status, 1) << json;
        EXPECT_EQ(result.out, "") << json;
        EXPECT_EQ(result.err, "zant-addin: the channel to the run's child process could not be opened\n") << json;
    }
}
#endif

}  // namespace
}  // namespace zant::test
