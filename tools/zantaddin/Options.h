// The command line of zantaddin.
#pragma once

#include <string>
#include <vector>

namespace zantaddin {

struct Options {
    std::vector<std::wstring> directories;  // read and batch-load these; none: the configuration directory
    std::wstring configDirectory;           // replaces "plugin_config" when set
    std::vector<std::wstring> loads;        // single loads after the batch
    std::vector<std::wstring> unloads;      // single unloads after that
    bool shutdown = false;                  // UninitializeAddins at the end
    bool quiet = false;                     // warnings without explanations, no event lines
    bool strict = false;                    // exit status 1 when anything warned
    bool help = false;
};

/// Reads the arguments; false with `error` set when they cannot be understood.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

/// The usage text.
std::string Usage();

}  // namespace zantaddin
