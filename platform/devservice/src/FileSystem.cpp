// Module loading through the OS layer, with the loader's reason reported on failure.
#include "zant/platform/FileSystem.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/DebugMessageMgr.h"

namespace zant {

ModuleHandle FileSystem::LoadModule(const std::wstring& path)
{
    std::wstring reason;
    ModuleHandle module = os::OpenModule(path, &reason);
    if (module == nullptr) {
        DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(
            "FileSystem", __LINE__, "zant::FileSystem::LoadModule",
            L"cannot load module " + path + L": " + reason, L"ZantDevService", L"2026-12-22");
    }
    return module;
}

}  // namespace zant
