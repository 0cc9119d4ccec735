// The Boolean texts of a descriptor that the manager reads as false although they look meant as true.
#pragma once

#include <string>

namespace zant::tool {

/// Empty when the manager reads `text` as its writer plainly meant it; otherwise what is wrong.
/// The rule: StringUtil::ToBool reads "true" (in any letter case) and "1" as true and every
/// other text as false. A text it reads as true, the empty text, and "false" (in any letter
/// case) or "0" pass; anything else ("yes", "on", " true", "2") is flagged, because the manager
/// silently reads it as false.
std::string MisreadFlag(const std::string& element, const std::wstring& text);

}  // namespace zant::tool
