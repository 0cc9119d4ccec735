// After a batch load: which add-ins are loaded, and for the others the whole chain of causes.
#pragma once

#include "zant/addin/AddinManager.h"

#include <map>
#include <string>
#include <vector>

namespace zant::tool {

struct AddinOutcome {
    std::wstring id;
    bool loaded = false;
    bool intrinsic = false;
    bool loadAtStartUp = false;
    bool expected = false;  // intrinsic or loaded at start-up: the batch should have loaded it
    /// Why it is not loaded, or what is wrong although it is: one cause per entry, each with its
    /// own causes folded in ("its dependency Geometry is not loaded, because ...").
    std::vector<std::string> causes;
    /// "Geometry not loaded: ..." / "Sketch loaded, but ..."; empty when there is nothing to say.
    std::string summary;
};

struct LoadDiagnosis {
    std::vector<AddinOutcome> outcomes;  // every registered add-in, ascending
};

/// The system loader's text for each add-in whose module it refused, by id: what the load steps'
/// causes said (AddinLoadOutcome::detail of ModuleRefused and ModuleCutShort).
using LoaderRefusals = std::map<std::wstring, std::wstring>;

/// Reads the registry, the module files and what the loader refused; loads nothing. A module the
/// loader refused is explained against the libraries of `hostExecutable` (--host), saying so
/// where only this process's libraries refuse it; empty: against this process's, which loaded.
LoadDiagnosis DiagnoseLoad(const AddinManager& manager, const LoaderRefusals& refusals,
                           const std::wstring& hostExecutable = std::wstring());

}  // namespace zant::tool
