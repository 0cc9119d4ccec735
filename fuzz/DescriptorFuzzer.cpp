// libFuzzer target of the descriptor reader: each input is the bytes of one ".addin" file, read
// by AddinManager::ReadAddin from a scratch directory that also holds a module file and a
// directory, so that RelativePath values naming either let the whole reader run.
#include "zant/test/Warnings.h"
#include "zant/addin/AddinManager.h"
#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/FileInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {
namespace fs = std::filesystem;

struct Scratch {
    fs::path directory;
    std::wstring descriptor;
};

// Counted, not printed: a warning per input would make the run write more than it reads.
zant::test::WarningCapture* g_warnings = nullptr;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "DescriptorFuzzer: %s\n", what);
    std::abort();
}

// A directory of this process alone (fork mode runs several at once), in memory when possible.
Scratch MakeScratch()
{
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::random_device random;
    Scratch scratch;
    for (;;) {
        scratch.directory = base / ("zant-fuzz-" + std::to_string(random()) + std::to_string(random()));
        if (fs::create_directory(scratch.directory)) {
            break;
        }
    }
    // "Module.so" is a file, "Modules" a directory: a path naming a directory must be rejected.
    std::ofstream(scratch.directory / "Module.so") << "not a real module; only its presence is checked";
    fs::create_directory(scratch.directory / "Modules");
    std::ofstream(scratch.directory / "Modules" / "Inner.so") << "x";
    scratch.descriptor = (scratch.directory / "input.addin").wstring();
    return scratch;
}

Scratch& TheScratch()
{
    static Scratch scratch = MakeScratch();
    return scratch;
}

void RemoveScratch()
{
    std::error_code ignored;
    fs::remove_all(TheScratch().directory, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static zant::test::WarningCapture warnings(nullptr, false);
    g_warnings = &warnings;
    TheScratch();
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Scratch& scratch = TheScratch();
    {
        std::ofstream out(fs::path(scratch.descriptor), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            Fail("cannot write the input file");
        }
    }

    auto* manager = static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());
    g_warnings->Clear();
    bool valid = true;
    const zant::AddinInfo info = manager->ReadAddin(scratch.descriptor, valid);

    // What the reader promises whatever the bytes: a rejected file gives the empty record and at
    // most one warning; an accepted one names an existing module file and warns of nothing.
    if (valid) {
        if (g_warnings->Count() != 0) {
            Fail("a valid descriptor gave a warning");
        }
        if (!zant::FileInfo(info.GetModulePath()).IsFile()) {
            Fail("a valid descriptor names no module file");
        }
    } else {
        if (g_warnings->Count() > 1) {
            Fail("a rejected descriptor gave more than one warning");
        }
        if (!info.GetId().empty() || !info.GetCompany().empty() || !info.GetName().empty() ||
            !info.GetModulePath().empty() || info.IsIntrinsic() || info.IsLoadAtStartUp() ||
            !info.GetDependencies().empty()) {
            Fail("a rejected descriptor gave a record that is not empty");
        }
    }
    return 0;
}
