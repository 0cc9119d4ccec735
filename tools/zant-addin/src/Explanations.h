// What each warning of the manager means for the person reading the tool's output.
#pragma once

#include <string>

namespace zant::tool {

/// A sentence explaining the manager's warning of that line, or empty when there is none.
std::string Explain(const std::string& function, int line);

}  // namespace zant::tool
