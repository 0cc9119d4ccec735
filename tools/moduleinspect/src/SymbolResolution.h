// Whether the symbols a module and its libraries take from elsewhere find a definition, looked
// up in the dynamic symbol tables as the loader looks them up, without loading anything.
#pragma once

#include "ModuleFacts.h"
#include "zant/tool/ModuleInspector.h"

#include <functional>
#include <string>
#include <vector>

namespace zant::tool::detail {

/// One object the walk loads: its facts, and the names through which it is needed (empty for the
/// module itself, else from the module's direct need to the object's own name).
struct WalkedObject {
    const ModuleFacts* facts = nullptr;
    std::vector<std::string> chain;
};

/// ELF: adds to `report` every non-weak undefined symbol of `objects` that no object of `host`,
/// then of `objects` (the module first, then in load order), defines under a version the
/// reference accepts; and every version an object requires of a library that defines versions
/// but not that one (unless the requirement is weak). Each once.
void ResolveInScope(const std::vector<const ModuleFacts*>& host, const std::vector<WalkedObject>& objects,
                    ModuleReport* report);

/// PE: adds to `report` every import by name that the DLL it names does not export. `library`
/// gives the facts of the DLL found for a name, or null when it is missing, unusable or needs no
/// file (then its imports are not judged here: the missing DLL is reported already).
void ResolvePerLibrary(const std::vector<WalkedObject>& objects,
                       const std::function<const ModuleFacts*(const std::string& name)>& library,
                       ModuleReport* report);

/// A C++ symbol name demangled (abi::__cxa_demangle); any other name as it stands.
std::string Demangle(const std::string& name);

}  // namespace zant::tool::detail
