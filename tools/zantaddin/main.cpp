// zantaddin: loads add-ins the way a host does and explains what happened.
#include "Explanations.h"
#include "Options.h"
#include "Report.h"

#include "zant/addin/AddinEvent.h"
#include "zant/addin/IAddinManager.h"
#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/StringUtil.h"

#include <cstdio>
#include <string>

namespace {

// Runs the add-in manager through the steps the options ask for and prints each one as it happens.
// The order is the batch, single loads, single unloads, the registry table, the optional shutdown
// and last the count of warnings. Meanwhile the warn handler and the event printer write their own
// lines among the headings and results. The warning count gathered by the handler also decides the
// exit status under --strict.
void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed each time, so that lines already printed are not lost in the buffer if add-in code
    // ends the process.
    std::fflush(stdout);
}

std::string Utf8(const std::wstring& text)
{
    return zant::StringUtil::ToString(text);
}

std::string ResultName(zant::AddinResult result)
{
    switch (result) {
    case zant::Succeeded: return "Succeeded";
    case zant::NotLoaded: return "NotLoaded";
    case zant::NotFound: return "NotFound";
    case zant::Refused: return "Refused";
    case zant::Failed: return "Failed";
    }
    // Reached only for a value outside the cases above, which is then shown as its number.
    return std::to_string(static_cast<int>(result));
}

// Tells every load and unload as the add-in event announces it.
class EventPrinter final : public zant::IAddinEventHandler {
public:
    void On(zant::IAddinEventArgs* args) override
    {
        // The pointer form of any_cast gives null when the data is not a wide string, and the id
        // is then printed as "?".
        const std::wstring* id = zant::any_cast<std::wstring>(&args->GetData());
        // Any type other than AddinLoaded is shown as unloading.
        const char* what = args->GetEventType() == zant::AddinLoaded ? "loaded" : "unloading";
        Print(std::string("  event: ") + what + " " + (id == nullptr ? std::string("?") : Utf8(*id)) + "\n");
    }
};

}  // namespace

int main(int argc, char** argv)
{
    zantaddin::Options options;
    std::string error;
    if (!zantaddin::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zantaddin: %s\n\n%s", error.c_str(), zantaddin::Usage().c_str());
        // Status 2 keeps a bad command line apart from the 1 that --strict returns.
        return 2;
    }
    if (options.help) {
        Print(zantaddin::Usage());
        return 0;
    }

    int warningCount = 0;
    // Set before the manager is first fetched, so warnings from that point on are counted. The
    // lambda refers to the local count and options, which the steps below share.
    zant::DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler([&](const zant::DebugWarning& warning) {
        ++warningCount;
        std::string text = "warning " + warning.file + "(" + std::to_string(warning.line) + ") " + warning.function +
                           ": " + Utf8(warning.message) + "\n";
        const std::string explanation = zantaddin::Explain(warning.function, warning.line);
        // Quiet drops only the explanation; the warning itself is still printed and counted.
        if (!options.quiet && !explanation.empty()) {
            text += "  why: " + explanation + "\n";
        }
        Print(text);
    });

    zant::IAddinManager* manager = zant::IAddinManager::Get();
    EventPrinter printer;
    if (!options.quiet) {
        manager->GetAddinEvent()->AddHandler(&printer);
    }
    // Has to come before GetAddinConfigDirectory is asked below, or the batch would be read from
    // the directory set earlier.
    if (!options.configDirectory.empty()) {
        manager->SetAddinConfigDirectory(options.configDirectory);
    }

    if (options.directories.empty()) {
        const std::wstring directory = manager->GetAddinConfigDirectory();
        Print("Loading the add-ins of " + Utf8(directory) + " (beside the executable)\n");
        manager->LoadAddins(directory);
    } else {
        // All directories go to the manager in one call and so form one batch. As a set, a
        // directory given twice counts once.
        const zant::WStringSet directories(options.directories.begin(), options.directories.end());
        Print("Loading the add-ins of " + std::to_string(directories.size()) + " director" +
              (directories.size() == 1 ? "y" : "ies") + "\n");
        manager->LoadAddins(directories);
    }
    for (const std::wstring& id : options.loads) {
        Print("Loading " + Utf8(id) + "\n");
        Print("  result: " + ResultName(manager->LoadAddin(id)) + "\n");
    }
    for (const std::wstring& id : options.unloads) {
        Print("Unloading " + Utf8(id) + "\n");
        std::wstring reason;
        const zant::AddinResult result = manager->UnLoadAddin(id, &reason);
        // The reason starts empty, so the brackets appear only when the unload filled it in.
        Print("  result: " + ResultName(result) + (reason.empty() ? "" : " (" + Utf8(reason) + ")") + "\n");
    }

    // Printed before the shutdown, so the table shows what the loads and unloads left behind.
    Print("\n" + zantaddin::RegistryTable(*manager));

    if (options.shutdown) {
        Print("\nUninitialising every loaded add-in\n");
        manager->UninitializeAddins();
    }
    // Comes after the shutdown, so that events raised there still reach the printer, and before
    // the printer goes out of scope.
    manager->GetAddinEvent()->RemoveHandler(&printer);
    if (warningCount > 0) {
        Print("\n" + std::to_string(warningCount) + " warning" + (warningCount == 1 ? "" : "s") + "\n");
    }
    return options.strict && warningCount > 0 ? 1 : 0;
}
