// Whole files read into memory in one piece.
#pragma once

#include <filesystem>
#include <string>

namespace zant::tool::detail {

/// The bytes of `file`. False otherwise, and then `error` (when not null) receives the reason in
/// plain words: "the file does not exist", "a directory, not a file", "the file cannot be read".
bool ReadFileBytes(const std::filesystem::path& file, std::string* bytes, std::string* error);

}  // namespace zant::tool::detail
