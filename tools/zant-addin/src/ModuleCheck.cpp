// What reading a module file (without loading it) says is wrong with it.
#include "ModuleCheck.h"

#include "Table.h"

#include "zant/tool/ModuleInspector.h"

namespace zant::tool {
namespace {

// An empty chain means the module needs the library directly, so the name is enough. With the
// chain {"a", "b"}, libfoo reads "libfoo (needed through a -> b)".
std::string Described(const NeededLibrary& library)
{
    if (library.chain.empty()) {
        return library.name;
    }
    return library.name + " (needed through " + Join(library.chain, " -> ") + ")";
}

// Whose need it is: the module's own ("it"), or a library's on the way.
std::string Needer(const std::vector<std::string>& chain)
{
    if (chain.empty()) {
        return "it";
    }
    // The last link has the need and the links before it lead there: {"a", "b", "c"} reads "c
    // (needed through a -> b)". The test above guarantees that a last link exists.
    NeededLibrary library;
    library.name = chain.back();
    library.chain.assign(chain.begin(), chain.end() - 1);
    return Described(library);
}

std::string SymbolText(const UndefinedSymbol& symbol)
{
    return symbol.readable + (symbol.version.empty() ? std::string() : " (version " + symbol.version + ")");
}

void AddSymbolProblems(const ModuleReport& report, ModuleProblems* result)
{
    for (const UndefinedSymbol& symbol : report.undefinedSymbols) {
        // Listed whatever its kind: a delay-loaded symbol is in undefinedSymbols too, although its
        // sentence goes to the notes below.
        result->undefinedSymbols.push_back(SymbolText(symbol));
        // A PE import names the DLL it must come from; an ELF reference may be met by any object.
        const bool imported = !symbol.library.empty() && symbol.version.empty();
        const std::string text =
            imported ? Needer(symbol.chain) + " imports " + SymbolText(symbol) + " from " + symbol.library +
                      ", which does not export it"
                : Needer(symbol.chain) + " needs the symbol " + SymbolText(symbol) +
                      ", which no library it loads and no library of the host defines";
        (symbol.delayLoad ? result->notes : result->problems).push_back(text);
    }
    for (const MissingVersion& version : report.missingVersions) {
        result->problems.push_back(Needer(version.chain) + " needs version " + version.version + " of " +
                                   version.library + ", which " + version.library + " does not define");
    }
}

ModuleProblems Collect(const ModuleReport& report)
{
    ModuleProblems result;
    // Nothing else in the report is used for an unreadable file. exportsInitialize is true by
    // default, so it has to be cleared here.
    if (!report.readable) {
        result.problems.push_back("the file is not a module: " + report.error);
        result.exportsInitialize = false;
        return result;
    }
    result.exportsInitialize = report.exportsInitialize;
    if (!report.exportsInitialize) {
        result.problems.push_back("it does not export InitializeAddin");
    }
    // Unlike InitializeAddin, this has no flag of its own in the result; the sentence is its only
    // trace.
    if (!report.exportsUninitialize) {
        result.problems.push_back("it does not export UnInitializeAddin");
    }
    for (const NeededLibrary& library : report.missing) {
        // A delay-loaded library is looked for only when it is first used, so its absence does not
        // stop the load. It becomes a note and stays out of missingLibraries.
        if (library.delayLoad) {
            result.notes.push_back("the delay-loaded library " + Described(library) + " cannot be found");
        } else {
            result.missingLibraries.push_back(Described(library));
            result.problems.push_back("it needs " + Described(library) + ", which cannot be found");
        }
    }
    for (const NeededLibrary& library : report.unusable) {
        const std::string where = Utf8(library.foundAt);
        // One finding in two forms: a short entry for the list of libraries, and a full sentence
        // among the problems.
        result.unusableLibraries.push_back(Described(library) + " at " + where + ": " + library.error);
        result.problems.push_back("it needs " + Described(library) + ", found at " + where +
                                  ", which the loader cannot use: " + library.error);
    }
    AddSymbolProblems(report, &result);
    return result;
}

}  // namespace

ModuleProblems CheckModule(const std::wstring& path)
{
    return Collect(InspectModule(path));
}

// Differs from the other overload only in the inspection; both go through Collect, so they word a
// problem alike.
ModuleProblems CheckModule(const std::wstring& path, const std::vector<std::wstring>& hostLibraries)
{
    return Collect(InspectModule(path, hostLibraries));
}

}  // namespace zant::tool
