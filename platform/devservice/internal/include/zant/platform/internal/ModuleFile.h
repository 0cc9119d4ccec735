// A module file looked at once before it is loaded: for the manager's load, never installed.
#pragma once

#include "zant/os/OsLayer.h"
#include "zant/platform/DevServiceExport.h"
#include "zant/platform/FileSystem.h"

#include <string>

namespace zant::internal {

/// A module file that a load first asks about and then loads: one look at the file (on POSIX one
/// open, its fstat and one read of the headers) answers both FileInfo's question and the check
/// FileSystem::LoadModule makes against files cut short, so the load makes neither a second
/// status query nor a second open before the loader's own. Nothing stays open.
class ZANT_DEVSERVICE_API ModuleFile {
public:
    /// Looks at the file at `path`, which must outlive this object.
    explicit ModuleFile(const std::wstring& path);

    /// What FileInfo(path).IsFile() answers: a regular file is at the path, links followed.
    bool IsFile() const noexcept { return m_check.kind == os::PathKind::File; }

    /// Whether the file is a regular file too short for its load segments, which Load refuses
    /// without handing it to the system loader (POSIX; false on Windows, whose loader tells).
    bool IsCutShort() const noexcept { return m_check.cutShort; }

    /// What FileSystem::LoadModule(path) does, its warning on failure included, with the look
    /// at the file already taken.
    ModuleHandle Load() const;
    /// The same; on failure `reason` receives the loader's reason that the warning gives.
    ModuleHandle Load(std::wstring& reason) const;

private:
    const std::wstring& m_path;
    os::ModuleFileCheck m_check;  // the look at the file, its path converted once
};

}  // namespace zant::internal
