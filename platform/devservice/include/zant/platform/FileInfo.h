// What exists at a path: a file, a directory, something else or nothing.
#pragma once

#include "zant/platform/DevServiceExport.h"

#include <string>

namespace zant {

/// The kind of the file-system object at a path, read once at construction, links followed.
class ZANT_DEVSERVICE_API FileInfo {
public:
    explicit FileInfo(const std::wstring& path);

    /// Something exists at the path.
    bool Exists() const noexcept { return m_kind != Kind::None; }
    /// A regular file exists at the path (a directory, FIFO, socket or device does not count).
    bool IsFile() const noexcept { return m_kind == Kind::File; }
    /// A directory exists at the path.
    bool IsDirectory() const noexcept { return m_kind == Kind::Directory; }

private:
    enum class Kind { None, File, Directory, Other };
    Kind m_kind;
};

}  // namespace zant
