// The dynamic loader's configuration: its cache of libraries and the directories of ld.so.conf.
#include "LdCache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace zant::tool::detail {

namespace {

constexpr const char kNewMagic[] = "glibc-ld.so.cache1.1";
constexpr const char kOldMagic[] = "ld.so-1.7.0";
constexpr std::size_t kNewHeaderSize = 48;  // magic and version, counts, flags, extension offset
constexpr std::size_t kNewEntrySize = 24;   // flags, key, value, OS version, hardware capabilities
constexpr std::size_t kOldHeaderSize = 16;  // magic with its terminator, count
constexpr std::size_t kOldEntrySize = 12;   // flags, key, value

std::uint32_t Read32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A string of the new table: offsets count from the start of the new header.
bool StringAt(const std::string& bytes, std::size_t base, std::uint32_t offset, std::string* text)
{
    const std::size_t start = base + offset;
    if (start >= bytes.size()) {
        return false;
    }
    const std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) {
        return false;
    }
    text->assign(bytes, start, end - start);
    return true;
}

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The shell's glob for one file-name component: '*', '?' and plain characters.
bool Matches(const char* pattern, const char* name)
{
    if (*pattern == '\0') {
        return *name == '\0';
    }
    if (*pattern == '*') {
        return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
    }
    return *name != '\0' && (*pattern == '?' || *pattern == *name) && Matches(pattern + 1, name + 1);
}

// The files an include pattern names, sorted as glob sorts them; patterns only in the last
// component (which is how the configuration files use them).
std::vector<std::filesystem::path> Expand(const std::filesystem::path& pattern)
{
    const std::string leaf = pattern.filename().string();
    if (leaf.find_first_of("*?") == std::string::npos) {
        return {pattern};
    }
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(pattern.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (Matches(leaf.c_str(), it->path().filename().c_str())) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void ReadConf(const std::filesystem::path& file, std::vector<std::string>* directories,
              std::set<std::filesystem::path>* visited)
{
    // Include cycles are possible in a hand-edited configuration; each file counts once.
    if (!visited->insert(file).second) {
        return;
    }
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        if (line.compare(0, 8, "include ") == 0 || line.compare(0, 8, "include\t") == 0) {
            std::filesystem::path pattern = Trim(line.substr(8));
            if (pattern.is_relative()) {
                pattern = file.parent_path() / pattern;
            }
            for (const std::filesystem::path& included : Expand(pattern)) {
                ReadConf(included, directories, visited);
            }
            continue;
        }
        if (line.compare(0, 6, "hwcap ") == 0) {
            continue;
        }
        // Directories may be separated by blanks, commas or colons as well as by lines.
        std::string directory;
        std::istringstream words(line);
        while (std::getline(words, directory, ':')) {
            for (char& c : directory) {
                c = (c == ',' || c == '\t') ? ' ' : c;
            }
            std::istringstream parts(directory);
            std::string part;
            while (parts >> part) {
                if (std::find(directories->begin(), directories->end(), part) == directories->end()) {
                    directories->push_back(part);
                }
            }
        }
    }
}

}  // namespace

bool ParseLdCache(const std::string& bytes, std::vector<CacheEntry>* entries)
{
    entries->clear();
    std::size_t base = 0;
    if (bytes.compare(0, sizeof kOldMagic - 1, kOldMagic) == 0) {
        if (bytes.size() < kOldHeaderSize) {
            return false;
        }
        // The new table follows the old one, aligned; its magic marks where.
        const std::size_t oldEnd = kOldHeaderSize + static_cast<std::size_t>(Read32(bytes, 12)) * kOldEntrySize;
        base = bytes.find(kNewMagic, std::min(oldEnd, bytes.size()));
        if (base == std::string::npos) {
            return false;
        }
    } else if (bytes.compare(0, sizeof kNewMagic - 1, kNewMagic) != 0) {
        return false;
    }
    if (bytes.size() - base < kNewHeaderSize) {
        return false;
    }
    const std::uint32_t count = Read32(bytes, base + 20);
    if (count > (bytes.size() - base - kNewHeaderSize) / kNewEntrySize) {
        return false;
    }
    std::vector<CacheEntry> found;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = base + kNewHeaderSize + i * kNewEntrySize;
        CacheEntry item;
        if (!StringAt(bytes, base, Read32(bytes, entry + 4), &item.first) ||
            !StringAt(bytes, base, Read32(bytes, entry + 8), &item.second)) {
            return false;
        }
        found.push_back(std::move(item));
    }
    *entries = std::move(found);
    return true;
}

std::vector<std::string> ReadLdConf(const std::filesystem::path& file)
{
    std::vector<std::string> directories;
    std::set<std::filesystem::path> visited;
    ReadConf(file, &directories, &visited);
    return directories;
}

}  // namespace zant::tool::detail
