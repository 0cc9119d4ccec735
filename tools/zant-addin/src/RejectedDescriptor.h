// Why the manager rejected a descriptor, from the file's bytes: the parser's reason with its
// line and column, or the element rule the document breaks, and what it says where it can be read.
#pragma once

#include "Descriptors.h"

#include <string>

namespace zant::tool {

/// The descriptor's bytes as UTF-8, the form in which the parser reports its offsets: UTF-16
/// with a byte-order mark is converted (an unpaired surrogate becomes U+FFFD), anything else is
/// taken as it is.
std::string DescriptorTextAsUtf8(const std::string& bytes);

/// Fills in `entry` (whose `path` names the file) for a descriptor the manager did not accept:
/// `status` (unreadable, or module missing when the document reads), `problem`, and for a parse
/// error its 1-based `line` and `column` in characters; for a document that reads, what it says.
/// Any bytes are safe; the work is linear in their number.
void ExplainRejectedDescriptor(const std::string& bytes, DescriptorEntry& entry);

}  // namespace zant::tool
