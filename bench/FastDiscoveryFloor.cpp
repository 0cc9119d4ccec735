// The faster discovery floor: directory descriptors and getdents64, openat and fstatat relative
// to them, one read per descriptor file; no path is built anywhere.
#include "Floors.h"

#include <pugixml.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zant::bench {
namespace {

// Counts the descriptors under a root whose module is a regular file, naming every file relative
// to an open directory. FloorDiscoverFast opens the base and the root; FastWalk::Directory then
// recurses through the tree and hands each regular ".addin" file to Descriptor, which reads it,
// parses it and checks its module. The walk shares one file buffer and one document, so a
// descriptor is finished before the next is read. Whatever cannot be opened or parsed is passed
// over without an error.
bool EndsWithAddin(const char* name)
{
    static constexpr char kSuffix[] = ".addin";
    const std::size_t length = std::strlen(name);
    // The sizeof includes the terminating zero, hence the minus one: six characters are compared.
    // The length is tested first so that a shorter name never makes the pointer start before the
    // name.
    return length >= sizeof kSuffix - 1 &&
           std::memcmp(name + length - (sizeof kSuffix - 1), kSuffix, sizeof kSuffix - 1) == 0;
}

struct FastWalk {
    int base = -1;
    // Grows to fit the largest descriptor met and keeps that size, so later files need no new
    // allocation.
    std::vector<char> file = std::vector<char>(64 * 1024);
    pugi::xml_document document;
    std::size_t found = 0;
    std::size_t textBytes = 0;  // keeps the texts from being optimised away

    void Descriptor(int directory, const char* name)
    {
        const int descriptor = ::openat(directory, name, O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return;
        }
        std::size_t size = 0;
        for (;;) {
            const ssize_t got = ::read(descriptor, file.data() + size, file.size() - size);
            if (got <= 0) {
                break;
            }
            size += static_cast<std::size_t>(got);
            // A 3,000-byte file ends here after one read. One of exactly 65,536 bytes fills the
            // initial buffer, which doubles, and a second read returns 0 and ends the loop.
            if (size < file.size()) {
                break;  // a short read of a regular file has met its end: one read per file
            }
            file.resize(file.size() * 2);
        }
        ::close(descriptor);
        // Parsing in place writes into the buffer and leaves the document pointing at it, so the
        // texts must be taken before the buffer is filled again.
        if (!document.load_buffer_inplace(file.data(), size, pugi::parse_default, pugi::encoding_auto)) {
            return;
        }
        const pugi::xml_node addin = document.child("Addin");
        // Only a document with exactly one Addin at the top level goes on to the module check.
        if (!addin || addin.next_sibling("Addin")) {
            return;
        }
        static const char* const kTexts[] = {"Id", "Company", "Name", "ModuleGroup", "LoadAtStartUp", "Intrinsic"};
        for (const char* text : kTexts) {
            // A missing element yields an empty string rather than null, so it adds 0 and needs no
            // test.
            textBytes += std::strlen(addin.child(text).child_value());
        }
        for (const pugi::xml_node dependency : addin.child("Dependencies").children("Dependency")) {
            textBytes += std::strlen(dependency.child_value());
        }
        // An absolute module path makes fstatat ignore the base descriptor, as it should.
        struct stat status;
        if (::fstatat(base, addin.child("RelativePath").child_value(), &status, 0) == 0 && S_ISREG(status.st_mode)) {
            ++found;
        }
    }

    void Directory(int directory)
    {
        // Each level of the recursion has its own buffer, because the parent still has entries to
        // read when a child directory returns. The alignment suits the 64-bit fields of the
        // records.
        alignas(8) char entries[32 * 1024];
        for (;;) {
            const ssize_t got = ::getdents64(directory, entries, sizeof entries);
            if (got <= 0) {
                return;
            }
            for (ssize_t offset = 0; offset < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
                // Records vary in length, so the step comes from the record itself, and it is
                // taken before any continue so that a skipped entry cannot be met again.
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                    continue;
                }
                unsigned char type = entry->d_type;
                // Some file systems give no type, and a link gives only its own. With flags 0
                // fstatat follows the link, so the target decides; a broken link stays DT_UNKNOWN
                // and is skipped.
                if (type == DT_UNKNOWN || type == DT_LNK) {
                    struct stat status;
                    type = ::fstatat(directory, name, &status, 0) != 0 ? DT_UNKNOWN
                           : S_ISREG(status.st_mode)                    ? DT_REG
                           : S_ISDIR(status.st_mode)                    ? DT_DIR
                                                                        : DT_UNKNOWN;
                }
                if (type == DT_REG && EndsWithAddin(name)) {
                    Descriptor(directory, name);
                } else if (type == DT_DIR) {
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

std::size_t FloorDiscoverFast(const std::string& root, const std::string& base)
{
    FastWalk walk;
    walk.base = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        walk.Directory(directory);
        ::close(directory);
    }
    if (walk.base >= 0) {
        ::close(walk.base);
    }
    // Making the result depend on textBytes obliges the compiler to keep the text reads. A tree
    // whose texts are all empty therefore returns 0.
    return walk.textBytes == 0 ? 0 : walk.found;
}

}  // namespace zant::bench
