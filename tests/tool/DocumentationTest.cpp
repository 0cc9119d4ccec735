// The documentation against the tables it describes: every field of the descriptor where the
// README, the CMake helper, the JSON schema, the manual page and the help name it, in the order
// the listing shows it; every command of the tool in the manual page, the README and its help.
#include "Commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zant::tool {
namespace {

std::string SourceFile(const std::string& relative)
{
    std::ifstream in(ZANT_SOURCE_DIR "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The part of `text` from the first `start` to the next `end` after it (or to its end).
std::string Between(const std::string& text, const std::string& start, const std::string& end)
{
    const std::size_t from = text.find(start);
    EXPECT_NE(from, std::string::npos) << start;
    if (from == std::string::npos) {
        return std::string();
    }
    const std::size_t to = text.find(end, from + start.size());
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

bool IsWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// Where `word` stands in `text` from `from` on, as a word of its own (not inside a longer one).
std::size_t FindWord(const std::string& text, const std::string& word, std::size_t from)
{
    for (std::size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !IsWordCharacter(text[at - 1])) && (end == text.size() || !IsWordCharacter(text[end]))) {
            return at;
        }
    }
    return std::string::npos;
}

// `text` with its lines joined, as a reader reads it: every run of white space one space.
std::string Joined(const std::string& text)
{
    std::string joined;
    for (const char c : text) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space) {
            joined += c;
        } else if (joined.empty() || joined.back() != ' ') {
            joined += ' ';
        }
    }
    return joined;
}

// Whether `text` names every one of `words` in that order; the first missing one otherwise.
std::string FirstOutOfOrder(const std::string& text, const std::vector<std::string>& words)
{
    std::size_t at = 0;
    for (const std::string& word : words) {
        at = FindWord(text, word, at);
        if (at == std::string::npos) {
            return word;
        }
        at += word.size();
    }
    return std::string();
}

struct ListedField {
    int listed;
    std::string json;
    std::string heading;
};

// The fields the listing shows, in its order, as the table of descriptor fields gives them.
std::vector<ListedField> ListedFields()
{
    std::vector<ListedField> fields = {
#define ZANT_DESCRIPTOR_TEXT(element, member, listed, json, heading) {listed, json, heading},
#define ZANT_DESCRIPTOR_MODULE(element, member, path, listed, json, heading) {listed, json, heading},
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) {listed, json, heading},
#define ZANT_DESCRIPTOR_IDS(element, member, item, listed, json, heading) {listed, json, heading},
#include "zant/addin/internal/DescriptorFields.inc"
    };
    std::sort(fields.begin(), fields.end(),
              [](const ListedField& a, const ListedField& b) { return a.listed < b.listed; });
    return fields;
}

// Every element name a descriptor may hold, containers' items included.
std::vector<std::string> Elements()
{
    return {
#define ZANT_DESCRIPTOR_IDS(element, member, item, listed, json, heading) element, item,
#define ZANT_DESCRIPTOR_ELEMENT(element, member) element,
#include "zant/addin/internal/DescriptorFields.inc"
    };
}

TEST(Documentation, ListedFieldsAreNumberedOneToTheirCount)
{
    const std::vector<ListedField> fields = ListedFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].listed, static_cast<int>(i + 1)) << fields[i].json;
    }
}

TEST(Documentation, EveryDescriptorElementIsDocumentedAndWritten)
{
    const struct {
        const char* file;
        std::string text;
    } documents[] = {
        {"README.md (its descriptor)", Between(SourceFile("README.md"), "```xml", "```\n")},
        {"cmake/ZantAddinFunctions.cmake", SourceFile("cmake/ZantAddinFunctions.cmake")},
    };
    for (const auto& document : documents) {
        for (const std::string& element : Elements()) {
            EXPECT_NE(document.text.find("<" + element + ">"), std::string::npos) << document.file << ": " << element;
        }
    }
}

TEST(Documentation, ListingDocumentsEveryFieldInItsOrder)
{
    std::vector<std::string> members{"descriptor"};
    std::vector<std::string> headings;
    for (const ListedField& field : ListedFields()) {
        members.push_back(field.json);
        headings.push_back(field.heading);
    }
    std::vector<std::string> quotedMembers;
    for (const std::string& member : members) {
        quotedMembers.push_back("`" + member + "`");
    }
    const std::string schema = Joined(Between(SourceFile("docs/zant-addin-json.md"), "## `list`", "\n## "));
    EXPECT_EQ(FirstOutOfOrder(schema, quotedMembers), "") << "docs/zant-addin-json.md, list";
    const struct {
        const char* where;
        std::string text;
    } listings[] = {
        {"README.md, the tool's commands", Between(SourceFile("README.md"), "| `zant-addin list", "\n")},
        {"the manual page, COMMANDS",
         Joined(Between(Between(SourceFile("tools/zant-addin/man/zant-addin.1"), ".SH COMMANDS", ".SH "), ".B list\n",
                        ".TP"))},
        {"zant-addin help list", Joined(Usage(Command::List))},
    };
    for (const auto& listing : listings) {
        EXPECT_EQ(FirstOutOfOrder(listing.text, headings), "") << listing.where;
    }
}

// The manual page's lines that open an entry of `section` (".TP" then a ".B" line): their first
// word, each once.
std::vector<std::string> ManualEntries(const std::string& section)
{
    const std::string opening = ".TP\n.B ";
    std::vector<std::string> entries;
    for (std::size_t at = section.find(opening); at != std::string::npos; at = section.find(opening, at + 1)) {
        std::size_t end = at + opening.size();
        while (end < section.size() && std::islower(static_cast<unsigned char>(section[end])) != 0) {
            ++end;
        }
        const std::string entry = section.substr(at + opening.size(), end - at - opening.size());
        if (entries.empty() || entries.back() != entry) {
            entries.push_back(entry);
        }
    }
    return entries;
}

TEST(Documentation, EveryCommandIsDocumentedAndHelpedUnderItsName)
{
    const std::string manual = SourceFile("tools/zant-addin/man/zant-addin.1");
    const std::string synopsis = Between(manual, ".SH SYNOPSIS", ".SH ");
    const std::string readme = SourceFile("README.md");
    std::vector<std::string> names;
    for (const CommandRow& command : AllCommands()) {
        const std::string name = command.name;
        names.push_back(name);
        EXPECT_NE(synopsis.find(".B zant-addin\n.B " + name + "\n"), std::string::npos) << "the synopsis: " << name;
        EXPECT_NE(readme.find("| `zant-addin " + name + " "), std::string::npos) << "README.md: " << name;
        EXPECT_EQ(command.usage().rfind("usage: zant-addin " + name + " ", 0), 0u) << "its help: " << name;
        EXPECT_EQ(RowOf(command.command).name, command.name);
        EXPECT_EQ(FindCommand(name), &command);
        // The tool's help lists it with its summary, every summary starting in one column.
        const std::string help = Usage(Command::None);
        const std::string listed = "\n  " + name + " " + command.arguments;
        const std::size_t entry = help.find(listed);
        ASSERT_NE(entry, std::string::npos) << "the tool's help: " << name;
        const std::size_t summary = help.find(command.summary, entry);
        ASSERT_NE(summary, std::string::npos) << "the tool's help: " << name;
        EXPECT_EQ(help.find_first_not_of(" \n", entry + listed.size()), summary) << "the tool's help: " << name;
        EXPECT_EQ(summary - help.rfind('\n', summary), 20u) << "the tool's help: " << name;
    }
    // The manual describes the commands of the table, each once, in its order, and no other.
    EXPECT_EQ(ManualEntries(Between(manual, ".SH COMMANDS", ".SH ")), names);
    // The tool's own words beside them.
    EXPECT_NE(synopsis.find(".B zant-addin help\n"), std::string::npos);
    EXPECT_NE(synopsis.find(".B zant-addin \\-\\-version\n"), std::string::npos);
}

}  // namespace
}  // namespace zant::tool
