// What one file says about itself, before any of its needs is resolved.
#pragma once

#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zant::tool::detail {

struct NeedEntry {
    std::string name;
    bool delayLoad = false;
};

/// A symbol the file takes from elsewhere: an undefined dynamic symbol (ELF), or an import by name
/// (PE). The texts are views into ModuleFacts::strings.
struct SymbolNeed {
    std::string_view name;
    /// ELF: the version the reference requires (GNU symbol versioning); empty when none.
    std::string_view version;
    /// ELF: the library the required version is recorded for; PE: the DLL the import names.
    std::string_view library;
    /// ELF: a weak reference, which may stay undefined.
    bool weak = false;
    /// PE: imported through the delay-load table, so resolved only at the first call.
    bool delayLoad = false;
};

/// One definition of an exported symbol. ELF: with the version it is defined under.
struct SymbolDefinition {
    /// The version's name; empty for an unversioned definition.
    std::string_view version;
    /// The version index has its hidden bit (a non-default version, "name@VERSION").
    bool hidden = false;
    /// The version index is that of an unversioned or base definition (0, 1 or 2), which
    /// unversioned references take without further ado.
    bool baseIndex = true;
};

/// A version the file requires of a library (ELF verneed).
struct VersionNeed {
    std::string_view library;
    std::string_view version;
    bool weak = false;
};

struct ModuleFacts {
    bool readable = false;
    std::string error;  // when !readable
    bool exportsInitialize = false;
    bool exportsUninitialize = false;
    std::vector<NeedEntry> needs;  // in file order, each name once
    // ELF only: search directories recorded in the object, with $ORIGIN and friends expanded.
    std::wstring origin;                // the object's directory, what $ORIGIN stands for
    std::vector<std::wstring> rpath;    // empty when the object also has a RUNPATH (the loader ignores it then)
    std::vector<std::wstring> runpath;
    bool hasRunpath = false;
    bool noDefaultLibraries = false;  // DF_1_NODEFLIB: neither the cache nor the default directories

    /// Owns the bytes every view below points into; shared, so that copies of the facts stay valid.
    std::shared_ptr<const void> strings;
    /// ELF: the name the object is known by once loaded (DT_SONAME); empty when none.
    std::string_view soname;
    /// What the file needs from others, each (name, version, library) once, in file order.
    std::vector<SymbolNeed> symbolNeeds;
    /// What it exports: by name, every definition.
    std::unordered_multimap<std::string_view, SymbolDefinition> exports;
    /// ELF: the file carries a symbol version table (then `versions` are the versions it defines).
    bool hasVersionTable = false;
    bool definesVersions = false;
    std::vector<std::string_view> versions;
    /// ELF: the versions it requires of other libraries.
    std::vector<VersionNeed> versionNeeds;
};

}  // namespace zant::tool::detail
