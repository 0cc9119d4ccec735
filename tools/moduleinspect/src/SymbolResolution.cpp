// Whether the symbols a module and its libraries take from elsewhere find a definition, looked
// up in the dynamic symbol tables as the loader looks them up.
#include "SymbolResolution.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>

namespace zant::tool::detail {

namespace {

// glibc's rule: a reference with a version takes the definition of that version, or an
// unversioned one that is not hidden (and anything from an object without version tables); a
// reference without a version takes a base definition or the default (not hidden) version.
bool Accepts(const SymbolNeed& need, const ModuleFacts& object, const SymbolDefinition& definition)
{
    if (!object.hasVersionTable) {
        return true;
    }
    if (!need.version.empty()) {
        return definition.version == need.version || (definition.version.empty() && !definition.hidden);
    }
    return definition.baseIndex || !definition.hidden;
}

bool Defines(const ModuleFacts& object, const SymbolNeed& need)
{
    const auto range = object.exports.equal_range(need.name);
    for (auto it = range.first; it != range.second; ++it) {
        if (Accepts(need, object, it->second)) {
            return true;
        }
    }
    return false;
}

UndefinedSymbol Undefined(const SymbolNeed& need, const std::vector<std::string>& chain)
{
    UndefinedSymbol symbol;
    symbol.name = std::string(need.name);
    symbol.readable = Demangle(symbol.name);
    symbol.version = std::string(need.version);
    symbol.library = std::string(need.library);
    symbol.chain = chain;
    symbol.delayLoad = need.delayLoad;
    return symbol;
}

// The object the loader knows under `name`: by its DT_SONAME, or by the name it was needed as.
const ModuleFacts* Named(const std::string& name, const std::vector<const ModuleFacts*>& host,
                         const std::vector<WalkedObject>& objects)
{
    for (const ModuleFacts* object : host) {
        if (object->soname == name) {
            return object;
        }
    }
    for (const WalkedObject& object : objects) {
        if (object.facts->soname == name || (!object.chain.empty() && object.chain.back() == name)) {
            return object.facts;
        }
    }
    return nullptr;
}

}  // namespace

std::string Demangle(const std::string& name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

void ResolveInScope(const std::vector<const ModuleFacts*>& host, const std::vector<WalkedObject>& objects,
                    ModuleReport* report)
{
    std::set<std::tuple<std::string_view, std::string_view>> judged;
    for (const WalkedObject& object : objects) {
        for (const SymbolNeed& need : object.facts->symbolNeeds) {
            // A weak reference may stay undefined; a name already judged is judged alike, for every
            // object looks in the same scope.
            if (need.weak || !judged.emplace(need.name, need.version).second) {
                continue;
            }
            bool found = false;
            for (const ModuleFacts* candidate : host) {
                found = found || Defines(*candidate, need);
            }
            for (const WalkedObject& candidate : objects) {
                found = found || Defines(*candidate.facts, need);
            }
            if (!found) {
                report->undefinedSymbols.push_back(Undefined(need, object.chain));
            }
        }
    }
    for (const WalkedObject& object : objects) {
        for (const VersionNeed& need : object.facts->versionNeeds) {
            const ModuleFacts* library = Named(std::string(need.library), host, objects);
            if (need.weak || library == nullptr || !library->definesVersions) {
                continue;
            }
            bool defined = false;
            for (const std::string_view version : library->versions) {
                defined = defined || version == need.version;
            }
            if (!defined) {
                report->missingVersions.push_back(
                    MissingVersion{std::string(need.library), std::string(need.version), object.chain});
            }
        }
    }
}

void ResolvePerLibrary(const std::vector<WalkedObject>& objects,
                       const std::function<const ModuleFacts*(const std::string& name)>& library,
                       ModuleReport* report)
{
    for (const WalkedObject& object : objects) {
        for (const SymbolNeed& need : object.facts->symbolNeeds) {
            const ModuleFacts* exporter = library(std::string(need.library));
            if (exporter != nullptr && exporter->exports.count(need.name) == 0) {
                report->undefinedSymbols.push_back(Undefined(need, object.chain));
            }
        }
    }
}

}  // namespace zant::tool::detail
