// What reading a module file (without loading it) says is wrong with it.
#include "ModuleCheck.h"

#include "Table.h"

#include "zant/tool/ModuleInspector.h"

namespace zant::tool {
namespace {

std::string Described(const NeededLibrary& library)
{
    if (library.chain.empty()) {
        return library.name;
    }
    return library.name + " (needed through " + Join(library.chain, " -> ") + ")";
}

}  // namespace

ModuleProblems CheckModule(const std::wstring& path)
{
    ModuleProblems result;
    const ModuleReport report = InspectModule(path);
    if (!report.readable) {
        result.problems.push_back("the file is not a module: " + report.error);
        result.exportsInitialize = false;
        return result;
    }
    result.exportsInitialize = report.exportsInitialize;
    if (!report.exportsInitialize) {
        result.problems.push_back("it does not export InitializeAddin");
    }
    if (!report.exportsUninitialize) {
        result.problems.push_back("it does not export UnInitializeAddin");
    }
    for (const NeededLibrary& library : report.missing) {
        if (library.delayLoad) {
            result.notes.push_back("the delay-loaded library " + Described(library) + " cannot be found");
        } else {
            result.missingLibraries.push_back(Described(library));
            result.problems.push_back("it needs " + Described(library) + ", which cannot be found");
        }
    }
    return result;
}

}  // namespace zant::tool
