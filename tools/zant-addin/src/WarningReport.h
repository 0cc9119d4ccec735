// Warnings as the tool shows them: the warning, what it concerns, and what it means.
#pragma once

#include "Descriptors.h"
#include "Json.h"

#include <ostream>
#include <string>

namespace zant::tool {

/// "warning <file>(<line>) <function>: <message>", then "  concerns: ..." and "  why: ..." lines
/// where they are known.
std::string WarningText(const ToolWarning& warning);

/// The same as one JSON object.
void WriteWarning(JsonWriter& json, const ToolWarning& warning);

/// Every warning of discovery, each with the descriptor it concerns.
void PrintDiscoveryWarnings(const DirectoryScan& scan, std::ostream& out);
void WriteDiscoveryWarnings(const DirectoryScan& scan, JsonWriter& json);

}  // namespace zant::tool
