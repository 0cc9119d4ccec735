// The table of zant-addin's commands, as rows the dispatcher and the help read.
#include "Commands.h"

namespace zant::tool {

const std::vector<CommandRow>& AllCommands()
{
    static const std::vector<CommandRow> commands = {
#define ZANT_TOOL_COMMAND(enumerator, name, arguments, summary, usage, run) \
    {Command::enumerator, name, arguments, summary, usage, run},
#include "CommandTable.inc"
    };
    return commands;
}

const CommandRow* FindCommand(const std::string& name)
{
    for (const CommandRow& row : AllCommands()) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

const CommandRow& RowOf(Command command)
{
    // The rows stand in the order of the enumeration, which follows None.
    return AllCommands().at(static_cast<std::size_t>(command) - 1);
}

JsonWriter& BeginJsonReport(JsonWriter& json, Command command)
{
    return json.BeginObject().Key("version").Number(static_cast<long long>(kJsonVersion)).Key("command").String(
        RowOf(command).name);
}

}  // namespace zant::tool
