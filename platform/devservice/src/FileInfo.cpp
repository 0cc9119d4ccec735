// File information read with one status query.
#include "zant/platform/FileInfo.h"

#include "zant/os/OsLayer.h"

#include <filesystem>
#include <system_error>

namespace zant {
namespace fs = std::filesystem;

FileInfo::FileInfo(const std::wstring& path) : m_kind(Kind::None)
{
    try {
        std::error_code error;
        const fs::file_status status = fs::status(os::ToNativePath(path), error);
        if (error || !fs::exists(status)) {
            return;
        }
        m_kind = fs::is_regular_file(status) ? Kind::File : fs::is_directory(status) ? Kind::Directory : Kind::Other;
    } catch (...) {
        m_kind = Kind::None;
    }
}

}  // namespace zant
