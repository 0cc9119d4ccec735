// The floors: the plainest programs doing the work the manager does, straight on the kernel
// and the dynamic loader. Only these may call POSIX directly (opendir, readdir, open, read,
// stat ...): they exist to measure the raw cost of the system, and they live in bench/. The
// loader itself they reach through the benchmarks' bare loader (BareLoader.h), which adds
// nothing to dlopen, dlsym and dlclose.
#pragma once

#include "zant/addin/AddinManager.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zant::bench {

/// Walks `root` depth first with opendir/readdir, reads every regular ".addin" file with one
/// open/read/close, parses it in place with pugixml (the manager's options), takes the eight
/// texts and checks with one stat that the module, relative to `base`, is a regular file.
/// Returns the number of descriptors whose module exists.
std::size_t FloorDiscover(const std::string& root, const std::string& base);

/// The same work with the fewest system calls: getdents64 on each directory's descriptor,
/// openat of each descriptor file relative to it, one read, pugixml's load_buffer_inplace, the
/// eight texts, and one fstatat of the module relative to the descriptor of `base` (the
/// executable's directory). No path is ever built. Returns the same count.
std::size_t FloorDiscoverFast(const std::string& root, const std::string& base);

/// One descriptor's texts as the warm floor takes them from its table: wide, as the registry keeps
/// them, with the module's path also in the narrow form its status query takes.
struct FloorTexts {
    std::wstring id, company, name, wideModulePath;
    Guid moduleGroup{};
    bool intrinsic = false;
    bool loadAtStartUp = false;
    WStringSet dependencies;
    std::string modulePath;
};

/// The warm-start floor: the listing of `root` as FloorDiscoverFast walks it, one fstatat of each
/// descriptor and one of its module (relative to `base`), and for each the next record of `table`
/// (in the order the walk meets the files) built into `records` as AddinInfo, keyed by id. With
/// `records` null, the listing and the status queries alone. Returns the descriptors whose module
/// exists.
std::size_t FloorWarmStart(const std::string& root, const std::string& base, const std::vector<FloorTexts>& table,
                           WStringMap<AddinInfo>* records);

/// The paths of the descriptors under `root`, in the order the floors' walks meet them.
std::vector<std::string> FloorListDescriptors(const std::string& root);

/// Drops the page cache's copies of the files' contents (after writing them back): the next read
/// goes to the disk. False when one could not be dropped.
bool FloorEvict(const std::vector<std::string>& files);

/// One module of a floor batch: its path and, while it is open, its handle.
struct FloorModule {
    std::string path;
    void* handle = nullptr;
};

/// Opens each module in the order given with the manager's flags, then looks up and calls its
/// entry point (InitializeAddin unless told). False when one fails.
bool FloorLoad(std::vector<FloorModule>& modules, const char* entry = "InitializeAddin");

/// FloorLoad with the system calls a batch load must make besides the loader's own: the batch's
/// and the load's existence checks of the module (two stat) and the check that the file holds
/// its load segments (open, fstat, one pread of the ELF and program headers, close).
bool FloorLoadChecked(std::vector<FloorModule>& modules);

/// Looks up and calls each module's entry point (UnInitializeAddin unless told) and closes it,
/// in the order given.
bool FloorUnload(std::vector<FloorModule>& modules, const char* entry = "UnInitializeAddin");

/// Looks up and calls each open module's UnInitializeAddin in the order given, closing none.
bool FloorUninitialize(const std::vector<FloorModule>& modules);

}  // namespace zant::bench
