// The warm-start floor: the listing of the tree (getdents64 on directory descriptors), one
// fstatat of each descriptor and of its module, and each record built from a table of its texts
// as wide strings, in an ordered map keyed by id, as the registry keeps them. No file is read.
#include "Floors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zant::bench {
namespace {

bool EndsWithAddin(const char* name)
{
    // sizeof counts the terminating null, so sizeof kSuffix - 1 is 6. The length test comes first,
    // or a shorter name would make memcmp start before its beginning.
    static constexpr char kSuffix[] = ".addin";
    const std::size_t length = std::strlen(name);
    return length >= sizeof kSuffix - 1 &&
           std::memcmp(name + length - (sizeof kSuffix - 1), kSuffix, sizeof kSuffix - 1) == 0;
}

// State shared by the whole recursive walk. Descriptors are paired with table entries by position,
// not by name, so the table must be in the order in which this walk meets the files.
struct WarmWalk {
    // Relative module paths are resolved against this directory; while it is -1 their fstatat
    // fails and they are not counted.
    int base = -1;
    const std::vector<FloorTexts>* table = nullptr;
    std::size_t next = 0;
    WStringMap<AddinInfo>* records = nullptr;
    bool statusOnly = false;
    std::size_t found = 0;

    void Descriptor(int directory, const char* name)
    {
        struct stat status;
        if (::fstatat(directory, name, &status, 0) != 0 || !S_ISREG(status.st_mode) || next >= table->size()) {
            return;
        }
        const FloorTexts& texts = (*table)[next++];
        if (::fstatat(base, texts.modulePath.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) {
            return;
        }
        // Counted before the status-only return, so that both modes count alike. emplace keeps the
        // first record of a repeated id, so the map can end up smaller than this count.
        ++found;
        if (statusOnly) {
            return;
        }
        records->emplace(texts.id, AddinInfo(texts.id, texts.company, texts.name, texts.moduleGroup, texts.wideModulePath,
                                             texts.intrinsic, texts.loadAtStartUp, texts.dependencies));
    }

    void Directory(int directory)
    {
        // Aligned for the 64-bit fields of dirent64. Each level of the recursion has its own
        // buffer on the stack, so three nested directories take about 96 KiB.
        alignas(8) char entries[32 * 1024];
        for (;;) {
            const ssize_t got = ::getdents64(directory, entries, sizeof entries);
            if (got <= 0) {
                return;
            }
            for (ssize_t offset = 0; offset < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
                // Records vary in length, so d_reclen leads to the next one. Advancing before the
                // checks keeps the continue below from meeting the same entry again.
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                // Following "." would recurse without end and ".." would leave the tree; other
                // names that start with a dot pass.
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                    continue;
                }
                if (entry->d_type == DT_REG && EndsWithAddin(name)) {
                    Descriptor(directory, name);
                } else if (entry->d_type == DT_DIR) {
                    const int child = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (child >= 0) {
                        Directory(child);
                        ::close(child);
                    }
                }
            }
        }
    }
};

}  // namespace

// A null `records` asks for the listing and the status queries alone. A root that cannot be opened
// gives 0.
std::size_t FloorWarmStart(const std::string& root, const std::string& base, const std::vector<FloorTexts>& table,
                           WStringMap<AddinInfo>* records)
{
    WarmWalk walk;
    walk.table = &table;
    walk.records = records;
    walk.statusOnly = records == nullptr;
    walk.base = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        walk.Directory(directory);
        ::close(directory);
    }
    if (walk.base >= 0) {
        ::close(walk.base);
    }
    return walk.found;
}

// Enters a subdirectory at the point where it is met, as WarmWalk does, so a table built from
// these paths fits that walk while the tree is unchanged. Entries a.addin, sub, b.addin give
// a.addin, the contents of sub, then b.addin.
std::vector<std::string> FloorListDescriptors(const std::string& root)
{
    std::vector<std::string> paths;
    struct Lister {
        std::vector<std::string>& paths;
        void Directory(const std::string& path)
        {
            const int directory = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (directory < 0) {
                return;
            }
            alignas(8) char entries[32 * 1024];
            for (ssize_t got; (got = ::getdents64(directory, entries, sizeof entries)) > 0;) {
                for (ssize_t offset = 0; offset < got;) {
                    const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
                    offset += entry->d_reclen;
                    const std::string name = entry->d_name;
                    if (name == "." || name == "..") {
                        continue;
                    }
                    if (entry->d_type == DT_REG && EndsWithAddin(name.c_str())) {
                        paths.push_back(path + "/" + name);
                    } else if (entry->d_type == DT_DIR) {
                        Directory(path + "/" + name);
                    }
                }
            }
            ::close(directory);
        }
    } lister{paths};
    lister.Directory(root);
    return paths;
}

bool FloorEvict(const std::vector<std::string>& files)
{
    // One failure makes the result false but does not stop the loop. `all` stands last in the &&
    // below, so that an earlier failure does not skip the calls for later files.
    bool all = true;
    for (const std::string& path : files) {
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            all = false;
            continue;
        }
        // Written back first, so that the advice can drop every page.
        all = ::fdatasync(file) == 0 && ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED) == 0 && all;
        ::close(file);
    }
    return all;
}

}  // namespace zant::bench
