// Warnings as the tool shows them: the warning, what it concerns, and what it means.
#include "WarningReport.h"

#include "Explanations.h"
#include "Table.h"

namespace zant::tool {

// Renders one warning as text or as a JSON object, and applies either form to the warnings of a
// directory scan. Both forms look up the reason with Explain by function and line, and the scan
// functions find what a warning concerns through WarningDescriptor. The text form leaves out a
// part that is empty, while the JSON form writes it as null.
std::string WarningText(const DebugWarning& warning, const std::wstring& concerns)
{
    std::string text = "warning " + DescribeWarning(warning) + "\n";
    if (!concerns.empty()) {
        text += "  concerns: " + Utf8(concerns) + "\n";
    }
    const std::string why = Explain(warning.function, warning.line);
    if (!why.empty()) {
        text += "  why: " + why + "\n";
    }
    return text;
}

void WriteWarning(JsonWriter& json, const DebugWarning& warning, const std::wstring& concerns)
{
    json.BeginObject()
        .Key("file").String(warning.file)
        .Key("line").Number(static_cast<long long>(warning.line))
        .Key("function").String(warning.function)
        .Key("message").String(warning.message);
    // The key is written before the value is tested, so the object has the same six members for
    // every warning.
    json.Key("concerns");
    if (concerns.empty()) {
        json.Null();
    } else {
        json.String(concerns);
    }
    const std::string why = Explain(warning.function, warning.line);
    json.Key("why");
    if (why.empty()) {
        json.Null();
    } else {
        json.String(why);
    }
    json.EndObject();
}

void PrintDiscoveryWarnings(const DirectoryScan& scan, std::ostream& out)
{
    // Counted by index because WarningDescriptor takes the warning's position in the scan.
    for (std::size_t i = 0; i < scan.warnings.size(); ++i) {
        out << WarningText(scan.warnings[i], WarningDescriptor(scan, i));
    }
}

void WriteDiscoveryWarnings(const DirectoryScan& scan, JsonWriter& json)
{
    json.BeginArray();
    for (std::size_t i = 0; i < scan.warnings.size(); ++i) {
        WriteWarning(json, scan.warnings[i], WarningDescriptor(scan, i));
    }
    json.EndArray();
}

}  // namespace zant::tool
