// What each warning of the manager means for the person reading the tool's output.
#include "Explanations.h"

#include <map>
#include <utility>

namespace zant::tool {

std::string Explain(const std::string& function, int line)
{
    static const std::map<int, std::string> explanations = {
        {169, "a dependency cycle: this add-in's dependency walk stopped here; the add-in itself is still loaded"},
        {173, "a dependency is not registered: the walk stopped, later dependencies were not loaded by it; the "
              "add-in itself is still loaded"},
        {196, "add-in code asked for the add-in whose load is under way; the request was not followed"},
        {200, "the module file disappeared after its descriptor was read"},
        {225, "the module does not export InitializeAddin (declare it extern \"C\" and export it); it stays in the "
              "process but does not count as loaded"},
        {231, "the system loader refused the module; its reason is in the warning just before"},
        {247, "the manager has no add-in event; the add-in counts as loaded but was not announced"},
        {296, "a descriptor must have exactly one top-level <Addin> element"},
        {316, "RelativePath was tried under the executable's directory, then beside the descriptor; neither holds "
              "the module (this path is the second try)"},
        {366, "this configuration directory does not exist (or is not a directory)"},
        {386, "another descriptor with this id was read first and stays registered; this one is ignored"},
        {390, "the descriptor was skipped: see the warning before it, or the file is not well-formed XML"},
        {413, "a registered add-in's module file is missing"},
        {457, "a registered add-in's module file is missing"},
        {421, "an intrinsic add-in failed to load (it is tried once)"},
        {475, "an intrinsic add-in failed to load (it is tried once)"},
        {434, "a start-up add-in failed to load twice in a row"},
        {488, "a start-up add-in failed to load twice in a row"},
        {532, "no document manager is available, so no add-in may be unloaded"},
        {536, "no class-schema library is available while a document is open, so no add-in may be unloaded"},
        {540, "the class-schema library holds a null entry while a document is open, so unloading is refused"},
        {575, "add-in code asked to uninitialise the add-in whose entry is running; it was skipped"},
        {581, "the add-in is loaded but not registered"},
        {587, "a declared dependency is not registered: this add-in was not uninitialised"},
        {593, "the loaded-module table holds no handle for this add-in"},
        {599, "the module does not export UnInitializeAddin; it was not uninitialised"},
        {614, "add-in code asked to unload the add-in whose unload is under way; the request was refused"},
        {618, "the loaded-module table holds no handle for this add-in"},
        {624, "the module does not export UnInitializeAddin; it stays loaded"},
        {629, "the manager has no add-in event; the add-in was uninitialised but stays loaded"},
        {635, "the system could not free the module; the add-in still counts as loaded"},
    };
    if (function.rfind("zant::AddinManager::", 0) != 0) {
        return std::string();
    }
    const auto found = explanations.find(line);
    return found == explanations.end() ? std::string() : found->second;
}

}  // namespace zant::tool
