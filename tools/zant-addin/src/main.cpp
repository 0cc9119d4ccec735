// zant-addin: inspects and loads add-ins through the add-in manager.
#include "zant/os/Process.h"
#include "zant/tool/ZantAddinTool.h"

#include <cstdio>
#include <iostream>
#include <streambuf>

namespace {

// Standard output without buffering of its own, so that events show as they happen. Every
// command's report passes here; a write that fails leaves the stream failed.
class StdoutBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (c == traits_type::eof()) {
            return traits_type::not_eof(c);
        }
        if (std::fputc(c, stdout) == EOF || (c == '\n' && std::fflush(stdout) != 0)) {
            return traits_type::eof();
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        const std::size_t written = std::fwrite(text, 1, static_cast<std::size_t>(count), stdout);
        return std::fflush(stdout) == 0 ? static_cast<std::streamsize>(written) : 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    StdoutBuffer buffer;
    std::ostream out(&buffer);
    std::ostream err(std::cerr.rdbuf());
    const int status = zant::tool::RunTool(zant::os::ProgramArguments(argc, argv), out, err);
    // A report that could not be written whole (a full disk, a closed pipe) is no report: status 1
    // at least, for every command.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !out) {
        std::fprintf(stderr, "zant-addin: the report could not be written to standard output\n");
        return status == 0 ? 1 : status;
    }
    return status;
}
