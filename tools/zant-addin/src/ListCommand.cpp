// zant-addin list: the add-ins the descriptors describe, as a table. Nothing is loaded.
#include "Commands.h"
#include "Descriptors.h"
#include "Json.h"
#include "Table.h"
#include "WarningReport.h"

#include "zant/platform/StringUtil.h"

namespace zant::tool {
namespace {

// For the JSON report: unescaped, as the JSON writer escapes what it must.
std::vector<std::string> Texts(const std::vector<std::wstring>& wide)
{
    std::vector<std::string> texts;
    for (const std::wstring& text : wide) {
        texts.push_back(StringUtil::ToString(text));
    }
    return texts;
}

// For the text report: each text goes through Utf8, where Texts above keeps it raw.
std::vector<std::string> Shown(const std::vector<std::wstring>& wide)
{
    std::vector<std::string> texts;
    for (const std::wstring& text : wide) {
        texts.push_back(Utf8(text));
    }
    return texts;
}

void WriteEntry(const DescriptorEntry& entry, JsonWriter& json)
{
    json.BeginObject()
        .Key("descriptor").String(entry.path)
        .Key("id").String(entry.id)
        .Key("name").String(entry.name)
        .Key("company").String(entry.company)
        .Key("intrinsic").Bool(entry.intrinsic)
        .Key("loadAtStartUp").Bool(entry.loadAtStartUp)
        .Key("dependencies").Strings(Texts(entry.dependencies))
        .Key("module").String(entry.modulePath)
        .Key("status").String(StatusText(entry.status))
        .Key("problem").String(entry.problem);
    if (entry.line > 0) {
        json.Key("line").Number(static_cast<long long>(entry.line)).Key("column").Number(static_cast<long long>(entry.column));
    }
    json.EndObject();
}

void RenderListJson(const DirectoryScan& scan, const Context& context)
{
    JsonWriter json;
    json.BeginObject().Key("version").Number(static_cast<long long>(kJsonVersion)).Key("command").String("list");
    WriteDirectories(context.directories, json);
    json.Key("addins").BeginArray();
    for (const DescriptorEntry& entry : scan.descriptors) {
        WriteEntry(entry, json);
    }
    // The key is left pending here; the first value WriteDiscoveryWarnings writes takes it as its
    // name.
    json.EndArray().Key("warnings");
    WriteDiscoveryWarnings(scan, json);
    json.EndObject();
    context.out << json.Text();
}

// The eight cells must stay in the order of the header row in RenderListText. The module shown is
// the relative path, while the JSON report gives modulePath.
std::vector<std::string> Row(const DescriptorEntry& entry)
{
    // An unreadable descriptor shows "-" as its id and blank flags, because a "no" would state
    // something that was never read from it.
    const bool read = entry.status != DescriptorStatus::Unreadable;
    return {read ? Utf8(entry.id) : "-", Utf8(entry.name), Utf8(entry.company),
            read ? (entry.intrinsic ? "yes" : "no") : "", read ? (entry.loadAtStartUp ? "yes" : "no") : "",
            Join(Shown(entry.dependencies), ", "), Utf8(entry.relativeModulePath), StatusText(entry.status)};
}

void RenderListText(const DirectoryScan& scan, const Context& context)
{
    std::ostream& out = context.out;
    PrintDirectories(context.directories, out);
    out << "Descriptors under " << Join(Shown(scan.directories), ", ") << ":\n";
    if (scan.descriptors.empty()) {
        out << "no descriptor found\n";
    } else {
        std::vector<std::vector<std::string>> rows{
            {"id", "name", "company", "intrinsic", "start-up", "dependencies", "module", "status"}};
        for (const DescriptorEntry& entry : scan.descriptors) {
            rows.push_back(Row(entry));
        }
        out << FormatTable(rows);
    }
    // The table has room only for the status, so the path and the problem of each entry that is
    // not Ok follow below it.
    for (const DescriptorEntry& entry : scan.descriptors) {
        if (entry.status != DescriptorStatus::Ok) {
            out << StatusText(entry.status) << ": " << Utf8(entry.path) << ": " << entry.problem << "\n";
        }
    }
    if (!scan.warnings.empty()) {
        out << "\n";
        PrintDiscoveryWarnings(scan, out);
    }
}

}  // namespace

int ListCommand(Context& context)
{
    // The renderers and the exit code all work from this one scan, so the report and the code
    // cannot disagree.
    const DirectoryScan scan = ScanDirectories(context.manager, context.directories.host, context.directories.read);
    // Clean needs both an empty warning list and the status Ok on each entry; once false, later
    // entries cannot turn it back. A scan with no descriptors and no warnings counts as clean,
    // even though the text report then says "no descriptor found".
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
