// Warnings as the tool shows them: the warning, what it concerns, and what it means.
#include "WarningReport.h"

#include "Table.h"

namespace zant::tool {

// Builds one to three lines, each ended by a newline, so that texts can be written one after
// another. A warning with an explanation but no known subject gives two lines: the warning and
// "why".
std::string WarningText(const ToolWarning& shown)
{
    std::string text = "warning " + DescribeWarning(shown.warning) + "\n";
    if (!shown.concerns.empty()) {
        text += "  concerns: " + Utf8(shown.concerns) + "\n";
    }
    if (!shown.why.empty()) {
        text += "  why: " + shown.why + "\n";
    }
    return text;
}

void WriteWarning(JsonWriter& json, const ToolWarning& shown)
{
    const DebugWarning& warning = shown.warning;
    json.BeginObject()
        .Key("file").String(warning.file)
        .Key("line").Number(static_cast<long long>(warning.line))
        .Key("function").String(warning.function)
        .Key("message").String(warning.message);
    // Both optional keys are written in every case, with null for an empty text, so a reader can
    // tell unknown from missing keys.
    json.Key("concerns");
    if (shown.concerns.empty()) {
        json.Null();
    } else {
        json.String(shown.concerns);
    }
    json.Key("why");
    if (shown.why.empty()) {
        json.Null();
    } else {
        json.String(shown.why);
    }
    json.EndObject();
}

void PrintDiscoveryWarnings(const DirectoryScan& scan, std::ostream& out)
{
    for (const ToolWarning& warning : scan.warnings) {
        out << WarningText(warning);
    }
}

void WriteDiscoveryWarnings(const DirectoryScan& scan, JsonWriter& json)
{
    // The array is opened and closed even without warnings, so an empty scan gives [] and the
    // caller's JSON still has its value.
    json.BeginArray();
    for (const ToolWarning& warning : scan.warnings) {
        WriteWarning(json, warning);
    }
    json.EndArray();
}

}  // namespace zant::tool
