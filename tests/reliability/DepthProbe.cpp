// Loads a dependency chain or walks a directory tree of a given depth on the main thread, to find
// how deep either can go on the stack the program was started with.
//   DepthProbe chain <n>   n add-ins, each depending on the next; loads the first
//   DepthProbe tree <n>    a descriptor n directories below the configuration directory
// Exit status 0 when everything loaded (or was registered), 1 when not, 2 on bad arguments; a
// stack overflow ends the process with a signal or an exception code.
#include "zant/addin/AddinManager.h"
#include "zant/os/Process.h"
#include "zant/platform/DebugMessageMgr.h"
#include "zant/test/Files.h"
#include "zant/test/Warnings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::wstring ChainId(int index)
{
    return L"Chain" + std::to_wstring(index);
}

// All links of the chain share one module: the loader maps it once and counts references, and
// each id still gets its own load, entry call and event.
int Chain(zant::AddinManager& manager, const zant::test::TempTree& tree, int length)
{
    for (int index = 0; index < length; ++index) {
        std::vector<std::wstring> dependencies;
        if (index + 1 < length) {
            dependencies.push_back(ChainId(index + 1));
        }
        tree.WriteDescriptor("cfg/" + std::to_string(index) + ".addin",
                             zant::test::AddinDescriptor(ChainId(index), L"A", false, false, dependencies));
    }
    manager.ReadAddins(tree.Path("cfg"));
    manager.LoadAddin(ChainId(0));
    for (int index = 0; index < length; ++index) {
        if (!manager.IsAddinLoaded(ChainId(index))) {
            std::fprintf(stderr, "link %d of %d is not loaded\n", index, length);
            return 1;
        }
    }
    return 0;
}

// The tree is made one level at a time from inside it, so that making it is not limited by the
// length of its paths; the walk then goes as deep as its own path operations reach.
int Tree(zant::AddinManager& manager, const zant::test::TempTree& tree, int depth)
{
    namespace fs = std::filesystem;
    const fs::path start = fs::current_path();
    try {
        fs::create_directories(tree.Root() / "cfg");
        fs::current_path(tree.Root() / "cfg");
        for (int level = 0; level < depth; ++level) {
            fs::create_directory("d");
            fs::current_path("d");
        }
        std::ofstream("bottom.addin") << zant::test::AddinDescriptor(L"Bottom", L"A").ToXml();
        fs::current_path(start);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot make the tree: %s\n", error.what());
        return 1;
    }
    manager.ReadAddins(tree.Path("cfg"));
    const bool registered = manager.FindAddin(L"Bottom") != nullptr;

    // Taken down the way it was made, from inside: past the longest path the system takes, the
    // temporary tree could not remove it.
    std::error_code ignored;
    fs::current_path(tree.Root() / "cfg", ignored);
    for (int level = 0; level < depth && !ignored; ++level) {
        fs::current_path("d", ignored);
    }
    fs::remove("bottom.addin", ignored);
    for (int level = 0; level < depth; ++level) {
        fs::current_path("..", ignored);
        fs::remove("d", ignored);
    }
    fs::current_path(start, ignored);

    if (!registered) {
        std::fprintf(stderr, "the descriptor %d levels down is not registered\n", depth);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = zant::os::ProgramArguments(argc, argv);
    const int size = arguments.size() == 2 ? std::atoi(arguments[1].c_str()) : 0;
    if (size <= 0 || (arguments[0] != "chain" && arguments[0] != "tree")) {
        std::fprintf(stderr, "usage: DepthProbe chain|tree <n>\n");
        return 2;
    }
    // The first warning says why a run failed; the rest would only repeat it.
    const zant::test::WarningCapture warnings(
        [](const zant::DebugWarning& warning) {
            static bool shown = false;
            if (!shown) {
                shown = true;
                std::fprintf(stderr, "first warning: %s:%d\n", warning.function.c_str(), warning.line);
            }
        },
        false);
    auto& manager = *static_cast<zant::AddinManager*>(zant::AddinManager::GetInstance());
    const zant::test::TempTree tree;
    return arguments[0] == "chain" ? Chain(manager, tree, size) : Tree(manager, tree, size);
}
