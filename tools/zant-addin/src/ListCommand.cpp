// zant-addin list: the add-ins the descriptors describe, as a table. Nothing is loaded.
#include "Commands.h"
#include "Descriptors.h"
#include "Json.h"
#include "Table.h"
#include "WarningReport.h"

#include "zant/platform/StringUtil.h"

#include <algorithm>

namespace zant::tool {
namespace {

// For the JSON report: unescaped, as the JSON writer escapes what it must.
template <typename WideTexts>
std::vector<std::string> Texts(const WideTexts& wide)
{
    std::vector<std::string> texts;
    for (const std::wstring& text : wide) {
        texts.push_back(StringUtil::ToString(text));
    }
    return texts;
}

// The counterpart of Texts for the text report: it converts with Utf8, as the table's cells do.
// Being a template, it takes the scan's vector of directories as well as a descriptor's set of
// ids.
template <typename WideTexts>
std::vector<std::string> Shown(const WideTexts& wide)
{
    std::vector<std::string> texts;
    for (const std::wstring& text : wide) {
        texts.push_back(Utf8(text));
    }
    return texts;
}

// One field of the descriptor as the listing shows it: its JSON member and its column of text.
struct ListedField {
    // The sort key that gives the field its place in the listing; ListedFields orders by it.
    int listed;
    const char* json;
    const char* heading;
    // Writes the value only: the caller must have written the member's name just before. Both
    // views are plain function pointers, so the lambdas behind them may capture nothing; that is
    // why the field templates take the record's member as a template argument.
    void (*write)(const DescriptorEntry& entry, JsonWriter& json);
    // `read`: the manager read the descriptor (it is not unreadable).
    std::string (*cell)(const DescriptorEntry& entry, bool read);
};

using detail::DescriptorRecord;

// The views of each kind of field.
template <std::wstring DescriptorRecord::*text>
ListedField TextField(int listed, const char* json, const char* heading)
{
    return {listed, json, heading,
            [](const DescriptorEntry& entry, JsonWriter& out) { out.String(entry.record.*text); },
            [](const DescriptorEntry& entry, bool) { return Utf8(entry.record.*text); }};
}

// The module as the manager resolved it in JSON, relative to the host's directory in text.
template <std::wstring DescriptorRecord::*path>
ListedField ModuleField(int listed, const char* json, const char* heading)
{
    // The two views read different sources: `path` serves the JSON alone, and the text cell takes
    // the entry's own relative path.
    return {listed, json, heading,
            [](const DescriptorEntry& entry, JsonWriter& out) { out.String(entry.record.*path); },
            [](const DescriptorEntry& entry, bool) { return Utf8(entry.relativeModulePath); }};
}

// A flag of a descriptor the manager could not read is no answer.
template <bool DescriptorRecord::*value>
ListedField FlagField(int listed, const char* json, const char* heading)
{
    // JSON writes the flag's stored value even for an unreadable descriptor, so its readers have
    // to look at "status" first; the text cell is left blank instead.
    return {listed, json, heading,
            [](const DescriptorEntry& entry, JsonWriter& out) { out.Bool(entry.record.*value); },
            [](const DescriptorEntry& entry, bool read) {
                return std::string(!read ? "" : entry.record.*value ? "yes" : "no");
            }};
}

template <WStringSet DescriptorRecord::*ids>
ListedField IdsField(int listed, const char* json, const char* heading)
{
    return {listed, json, heading,
            [](const DescriptorEntry& entry, JsonWriter& out) { out.Strings(Texts(entry.record.*ids)); },
            [](const DescriptorEntry& entry, bool) { return Join(Shown(entry.record.*ids), ", "); }};
}

// The listed fields of the table of descriptor fields, in the order the listing shows them.
const std::vector<ListedField>& ListedFields()
{
    // Built on the first call and shared afterwards. The headings, the rows and the JSON members
    // all walk this one list, which keeps them in step.
    static const std::vector<ListedField> fields = [] {
        // The include below expands inside this initializer list: each entry of the field table
        // becomes one ListedField expression with its trailing comma. A new kind of entry there
        // needs a macro here as well.
        std::vector<ListedField> all = {
#define ZANT_DESCRIPTOR_TEXT(element, member, listed, json, heading) \
    TextField<&DescriptorRecord::member>(listed, json, heading),
#define ZANT_DESCRIPTOR_MODULE(element, member, path, listed, json, heading) \
    ModuleField<&DescriptorRecord::path>(listed, json, heading),
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) \
    FlagField<&DescriptorRecord::value>(listed, json, heading),
#define ZANT_DESCRIPTOR_IDS(element, member, item, listed, json, heading) \
    IdsField<&DescriptorRecord::member>(listed, json, heading),
#include "zant/addin/internal/DescriptorFields.inc"
        };
        // std::sort does not keep the order of equal elements, so two fields with the same
        // `listed` number would have no defined order between them. The lowest number becomes the
        // first column, the one that Row fills with "-" for an unreadable descriptor.
        std::sort(all.begin(), all.end(),
                  [](const ListedField& a, const ListedField& b) { return a.listed < b.listed; });
        return all;
    }();
    return fields;
}

void WriteEntry(const DescriptorEntry& entry, JsonWriter& json)
{
    json.BeginObject().Key("descriptor").String(entry.path);
    for (const ListedField& field : ListedFields()) {
        // Key returns the writer, so the name is in place before the field's function adds the
        // value.
        field.write(entry, json.Key(field.json));
    }
    json.Key("status").String(StatusText(entry.status)).Key("problem").String(entry.problem);
    // A position is written only when there is one: "line" and "column" are both absent otherwise,
    // rather than zero.
    if (entry.line > 0) {
        json.Key("line").Number(static_cast<long long>(entry.line)).Key("column").Number(static_cast<long long>(entry.column));
    }
    json.EndObject();
}

void RenderListJson(const DirectoryScan& scan, const Context& context)
{
    JsonWriter json;
    BeginJsonReport(json, Command::List);
    WriteDirectories(context.directories, json);
    json.Key("addins").BeginArray();
    for (const DescriptorEntry& entry : scan.descriptors) {
        WriteEntry(entry, json);
    }
    json.EndArray().Key("warnings");
    WriteDiscoveryWarnings(scan, json);
    // Adds to the report's outermost object, so it must come before the EndObject that closes it.
    WriteScanCache(scan.cache, json);
    json.EndObject();
    context.out << json.Text();
}

// The cells follow ListedFields and end with the status, the same columns as the headings in
// RenderListText; a column added in one place must be added in the other.
std::vector<std::string> Row(const DescriptorEntry& entry)
{
    // Only an unreadable descriptor loses its cells. Its row starts with "-", its flags are blank
    // and the status still ends it; a descriptor with another problem shows its values as usual.
    const bool read = entry.status != DescriptorStatus::Unreadable;
    std::vector<std::string> row;
    for (const ListedField& field : ListedFields()) {
        // The first column names the row: a descriptor the manager could not read has nothing there.
        row.push_back(read || !row.empty() ? field.cell(entry, read) : "-");
    }
    row.push_back(StatusText(entry.status));
    return row;
}

void RenderListText(const DirectoryScan& scan, const Context& context)
{
    std::ostream& out = context.out;
    PrintDirectories(context.directories, out);
    out << "Descriptors under " << Join(Shown(scan.directories), ", ") << ":\n";
    if (scan.descriptors.empty()) {
        out << "no descriptor found\n";
    } else {
        std::vector<std::string> headings;
        for (const ListedField& field : ListedFields()) {
            headings.push_back(field.heading);
        }
        headings.push_back("status");
        // The braces make a table of one row, the headings; the descriptors' rows follow it.
        std::vector<std::vector<std::string>> rows{headings};
        for (const DescriptorEntry& entry : scan.descriptors) {
            rows.push_back(Row(entry));
        }
        out << FormatTable(rows);
    }
    // The table has room for the status only, so each descriptor that is not Ok is named again
    // below it with its full path and the problem's text.
    for (const DescriptorEntry& entry : scan.descriptors) {
        if (entry.status != DescriptorStatus::Ok) {
            out << StatusText(entry.status) << ": " << Utf8(entry.path) << ": " << entry.problem << "\n";
        }
    }
    if (!scan.warnings.empty()) {
        out << "\n";
        PrintDiscoveryWarnings(scan, out);
    }
    PrintScanCache(scan.cache, out);
}

}  // namespace

// Unlike the graph command, this one passes the cache option and the host's executable to the
// scan. The exit status is settled before anything is printed and does not depend on the output
// form.
int ListCommand(Context& context)
{
    const DirectoryScan scan = ScanDirectories(context.manager, context.directories.host, context.directories.read,
                                               context.options.cache, context.directories.hostExecutable);
    // Starts from the warnings, and one descriptor that is not Ok is then enough to turn it false.
    // A scan that finds no descriptor and gives no warning counts as clean.
    bool clean = scan.warnings.empty();
    for (const DescriptorEntry& entry : scan.descriptors) {
        clean = clean && entry.status == DescriptorStatus::Ok;
    }
    if (context.options.json) {
        RenderListJson(scan, context);
    } else {
        RenderListText(scan, context);
    }
    return clean ? kExitClean : kExitProblems;
}

}  // namespace zant::tool
