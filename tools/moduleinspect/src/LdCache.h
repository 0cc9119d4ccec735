// The dynamic loader's configuration: its cache of libraries and the directories of ld.so.conf.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zant::tool::detail {

/// One library of the cache: its name and the file the loader opens for it.
using CacheEntry = std::pair<std::string, std::string>;

/// The entries of a loader cache in the "glibc-ld.so.cache1.1" format (alone, or after the table
/// of the old "ld.so-1.7.0" format), in file order. False when the bytes are no such cache or are
/// damaged; then `entries` is left empty.
bool ParseLdCache(const std::string& bytes, std::vector<CacheEntry>* entries);

/// The directories an ld.so.conf file lists, in order, following its "include" lines (glob
/// patterns relative to the including file's directory); files that do not exist give nothing.
std::vector<std::string> ReadLdConf(const std::filesystem::path& file);

}  // namespace zant::tool::detail
