// Module loading through the OS layer, with the loader's reason reported on failure.
#include "zant/platform/FileSystem.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/internal/ModuleFile.h"

namespace zant {
namespace {
// Both roads to the loader warn here, so that a failure reads the same on either.
ModuleHandle WarnUnlessLoaded(ModuleHandle module, const std::wstring& path, const std::wstring& reason)
{
    if (module == nullptr) {
        DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(
            "FileSystem", __LINE__, "zant::FileSystem::LoadModule",
            L"cannot load module " + path + L": " + reason, L"ZantDevService", L"2026-12-22");
    }
    return module;
}

}  // namespace

ModuleHandle FileSystem::LoadModule(const std::wstring& path)
{
    std::wstring reason;
    ModuleHandle module = os::OpenModule(path, &reason);
    return WarnUnlessLoaded(module, path, reason);
}

namespace internal {

ModuleFile::ModuleFile(const std::wstring& path) : m_path(path)
{
    try {
        m_check = os::CheckModuleFile(path);
    } catch (...) {
        m_check = os::ModuleFileCheck();  // no file, as FileInfo answers when it cannot ask
    }
}

ModuleHandle ModuleFile::Load() const
{
    std::wstring reason;
    return Load(reason);
}

ModuleHandle ModuleFile::Load(std::wstring& reason) const
{
    ModuleHandle module = os::OpenCheckedModule(m_path, m_check, &reason);
    return WarnUnlessLoaded(module, m_path, reason);
}

}  // namespace internal
}  // namespace zant
