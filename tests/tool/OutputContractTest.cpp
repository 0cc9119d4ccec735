// zant-addin's output as a contract: texts from descriptors cannot steer the terminal, and the
// JSON is one valid UTF-8 document whatever the file names hold.
#include "ToolRunner.h"

#include "zant/test/Files.h"

#include <gtest/gtest.h>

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
#endif

}  // namespace
}  // namespace zant::test
