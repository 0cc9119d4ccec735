// Whole files read into memory in one piece.
#include "FileBytes.h"

#include <fstream>

namespace zant::tool::detail {

bool ReadFileBytes(const std::filesystem::path& file, std::string* bytes, std::string* error)
{
    const auto fail = [error](const char* reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(file, code);
    if (!std::filesystem::exists(status)) {
        return fail("the file does not exist");
    }
    if (std::filesystem::is_directory(status)) {
        return fail("a directory, not a file");
    }
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) {
        return fail("the file cannot be read");
    }
    // One read of the whole size: libraries of several megabytes are read for every walk.
    bytes->resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(bytes->data(), size)) {
        return fail("the file cannot be read");
    }
    return true;
}

}  // namespace zant::tool::detail
