// The table of registered add-ins that zantaddin prints at the end.
#pragma once

#include "zant/addin/IAddinManager.h"

#include <string>

namespace zantaddin {

/// One line per registered add-in: loaded or not, its flags, name and module path.
std::string RegistryTable(const zant::IAddinManager& manager);

}  // namespace zantaddin
