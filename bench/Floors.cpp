// The plain discovery floor and the bare loading floors, on POSIX directly and on the dynamic
// loader through the benchmarks' bare loader (see Floors.h for why this is allowed here only).
#include "Floors.h"

#include "BareLoader.h"

#include <pugixml.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zant::bench {
namespace {

// Measures discovery and module loading with little between the work and the system. FloorDiscover
// runs a Walk that recurses by full path, parses each ".addin" file and counts those whose module
// is a regular file. The loading functions share state through FloorModule::handle: FloorLoad
// fills it, FloorUninitialize uses it and leaves it set, and FloorUnload closes it and resets it
// to null. Loading therefore comes first, and uninitializing without closing must come before
// unloading. A failing module makes the result false, but the loop still goes on to the remaining
// ones.
bool EndsWith(const char* name, const char* suffix)
{
    const std::size_t length = std::strlen(name);
    const std::size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::memcmp(name + length - suffixLength, suffix, suffixLength) == 0;
}

// The state of one discovery, reused for every file so that the buffer, the document and the path
// string keep their memory.
struct Walk {
    explicit Walk(const std::string& modulesBase) : base(modulesBase) {}

    // A reference, so the string passed to the constructor must outlive the walk.
    const std::string& base;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    pugi::xml_document document;
    std::string modulePath;
    std::size_t found = 0;
    std::size_t textBytes = 0;  // keeps the texts from being optimised away

    void Descriptor(const std::string& path)
    {
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            return;
        }
        std::size_t size = 0;
        for (;;) {
            // Makes room before reading, since a read of zero bytes would return 0 and look like
            // the end of the file. A file of exactly 65,536 bytes fills the buffer, which doubles
            // to 131,072 before the read that finds the end.
            if (size == buffer.size()) {
                buffer.resize(buffer.size() * 2);
            }
            const std::size_t wanted = buffer.size() - size;
            const ssize_t got = ::read(file, buffer.data() + size, wanted);
            if (got <= 0) {
                break;
            }
            size += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < wanted) {
                break;  // a short read of a regular file has met its end: one read per file
            }
        }
        ::close(file);
        // The parsed texts point into the buffer, so all of them are used before the next
        // descriptor overwrites it.
        if (!document.load_buffer_inplace(buffer.data(), size, pugi::parse_default, pugi::encoding_auto)) {
            return;
        }
        const pugi::xml_node addin = document.child("Addin");
        if (!addin || addin.next_sibling("Addin")) {
            return;
        }
        static const char* const kTexts[] = {"Id", "Company", "Name", "ModuleGroup", "LoadAtStartUp", "Intrinsic"};
        for (const char* name : kTexts) {
            textBytes += std::strlen(addin.child(name).child_value());
        }
        for (const pugi::xml_node dependency : addin.child("Dependencies").children("Dependency")) {
            textBytes += std::strlen(dependency.child_value());
        }
        const char* relative = addin.child("RelativePath").child_value();
        // The base is joined without a separator, so it has to end in a slash: "/opt/app/" and
        // "m1.so" give "/opt/app/m1.so". A path that starts with a slash is taken as it is. An
        // empty one leaves just the base, which is a directory and fails the regular file test.
        modulePath.assign(relative[0] == '/' ? std::string() : base).append(relative);
        struct stat status;
        if (::stat(modulePath.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            ++found;
        }
    }

    void Directory(const std::string& path)
    {
        DIR* directory = ::opendir(path.c_str());
        if (directory == nullptr) {
            return;
        }
        // One string per level: a nested call receives it by reference as its path, and it is not
        // assigned again until that call returns.
        std::string child;
        while (const dirent* entry = ::readdir(directory)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                continue;
            }
            child.assign(path).append("/").append(name);
            unsigned char type = entry->d_type;
            // stat follows links, so a linked file or directory is treated like its target, and a
            // link without a target is skipped.
            if (type == DT_UNKNOWN || type == DT_LNK) {
                struct stat status;
                type = ::stat(child.c_str(), &status) != 0 ? DT_UNKNOWN
                       : S_ISREG(status.st_mode)          ? DT_REG
                       : S_ISDIR(status.st_mode)          ? DT_DIR
                                                          : DT_UNKNOWN;
            }
            if (type == DT_REG && EndsWith(name, ".addin")) {
                Descriptor(child);
            } else if (type == DT_DIR) {
                Directory(child);
            }
        }
        ::closedir(directory);
    }
};

using EntryPoint = void (*)();

}  // namespace

std::size_t FloorDiscover(const std::string& root, const std::string& base)
{
    Walk walk(base);
    walk.Directory(root);
    // Using textBytes here keeps the text reads from being removed as unused work.
    return walk.textBytes == 0 ? 0 : walk.found;
}

bool FloorLoad(std::vector<FloorModule>& modules, const char* entry)
{
    bool ok = true;
    for (FloorModule& module : modules) {
        module.handle = OpenModuleAlone(module.path.c_str());
        // A failed open skips the lookup and joins the missing symbol case below, so both count as
        // one kind of failure.
        const auto initialize = module.handle == nullptr
                                    ? nullptr
                                    : reinterpret_cast<EntryPoint>(FindSymbolAlone(module.handle, entry));
        // A module that opened but lacks the entry point keeps its handle, so FloorUnload can
        // still close it.
        if (initialize == nullptr) {
            ok = false;
            continue;
        }
        initialize();
    }
    return ok;
}

bool FloorUnload(std::vector<FloorModule>& modules, const char* entry)
{
    bool ok = true;
    for (FloorModule& module : modules) {
        // Covers modules that never opened as well as those already closed.
        if (module.handle == nullptr) {
            ok = false;
            continue;
        }
        // A missing entry point is not counted as a failure here; the module is closed all the
        // same.
        if (const auto uninitialize = reinterpret_cast<EntryPoint>(FindSymbolAlone(module.handle, entry))) {
            uninitialize();
        }
        // The close stands on the left of the && so that it still runs after an earlier failure
        // has made ok false.
        ok = CloseModuleAlone(module.handle) && ok;
        // Without this a second FloorUnload would close the same handle again instead of returning
        // false.
        module.handle = nullptr;
    }
    return ok;
}

// Takes the modules as const and leaves the handles open, so the time of the entry points can be
// measured apart from that of closing.
bool FloorUninitialize(const std::vector<FloorModule>& modules)
{
    bool ok = true;
    for (const FloorModule& module : modules) {
        const auto uninitialize = reinterpret_cast<EntryPoint>(FindSymbolAlone(module.handle, "UnInitializeAddin"));
        if (uninitialize == nullptr) {
            ok = false;
            continue;
        }
        uninitialize();
    }
    return ok;
}

}  // namespace zant::bench
