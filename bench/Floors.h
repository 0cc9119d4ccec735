// The floors: the plainest programs doing the work the manager does, straight on the kernel
// and the dynamic loader. Only these may call POSIX directly (opendir, readdir, open, read,
// stat ...): they exist to measure the raw cost of the system, and they live in bench/. The
// loader itself they reach through the OS layer's bare calls (OpenModuleAlone, FindSymbol,
// CloseModule), which add nothing to dlopen, dlsym and dlclose.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zant::bench {

/// Walks `root` depth first with opendir/readdir, reads every regular ".addin" file with one
/// open/read/close, parses it in place with pugixml (the manager's options), takes the eight
/// texts and checks with one stat that the module, relative to `base`, is a regular file.
/// Returns the number of descriptors whose module exists.
std::size_t FloorDiscover(const std::string& root, const std::string& base);

/// One module of a floor batch: its path and, while it is open, its handle.
struct FloorModule {
    std::string path;
    void* handle = nullptr;
};

/// Opens the modules in the order given with the manager's flags, then looks up and calls
/// each one's InitializeAddin. False when one fails.
bool FloorLoad(std::vector<FloorModule>& modules);

/// Looks up and calls each module's UnInitializeAddin and closes it, in the order given.
bool FloorUnload(std::vector<FloorModule>& modules);

}  // namespace zant::bench
