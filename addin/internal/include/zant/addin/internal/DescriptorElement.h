// What the <Addin> element of a parsed descriptor says, read as the manager reads it: for the
// manager's reader and for the tool's explanation of a descriptor the manager did not accept.
#pragma once

#include "zant/addin/internal/DescriptorRecord.h"

#include <pugixml.hpp>

#include <string>

namespace zant::detail {

/// Reads every field of DescriptorFields.inc from the children of `addin` into `record`, which
/// should be empty: each text as written (an element missing or empty gives the empty text), the
/// GUID converted, each dependency's text added to the set. It neither resolves the module path
/// nor reads the flags' texts (ReadFlagTexts). `scratch` lends its storage to the GUID's text.
void ReadAddinElement(const pugi::xml_node& addin, DescriptorRecord& record, std::wstring& scratch);

}  // namespace zant::detail
