// Path arithmetic over std::filesystem, on wide text.
#include "zant/platform/FilePath.h"

#include "zant/os/OsLayer.h"

#include <filesystem>
#include <system_error>

namespace zant {
namespace fs = std::filesystem;

FilePath::FilePath(const std::wstring& path) : m_path(path) {}

std::wstring FilePath::GetDirectoryName() const
{
    return os::FromNativePath(os::ToNativePath(m_path).parent_path());
}

std::wstring FilePath::GetFileName() const
{
    return os::FromNativePath(os::ToNativePath(m_path).filename());
}

std::wstring FilePath::GetAbsolutePath(const std::wstring& path, const std::wstring& base)
{
    try {
        const fs::path relative = os::ToNativePath(path);
        fs::path result = relative.is_absolute() ? relative : os::ToNativePath(base) / relative;
        if (!result.is_absolute()) {
            std::error_code error;
            const fs::path absolute = fs::absolute(result, error);
            if (!error) {
                result = absolute;
            }
        }
        // lexically_normal also writes the platform's separator everywhere.
        return os::FromNativePath(result.lexically_normal());
    } catch (...) {
        return path;  // only an allocation failure gets here
    }
}

std::wstring FilePath::GetRelativePath(const std::wstring& path, const std::wstring& base)
{
    try {
        const fs::path relative = os::ToNativePath(path).lexically_normal().lexically_relative(os::ToNativePath(base).lexically_normal());
        return relative.empty() ? path : os::FromNativePath(relative);
    } catch (...) {
        return path;
    }
}

std::wstring FilePath::Combine(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty()) {
        return name;
    }
    if (name.empty()) {
        return directory;
    }
    try {
        return os::FromNativePath(os::ToNativePath(directory) / os::ToNativePath(name));
    } catch (...) {
        return directory + os::PathSeparator() + name;
    }
}

std::wstring FilePath::GetCanonicalPath(const std::wstring& path)
{
    try {
        std::error_code error;
        const fs::path canonical = fs::canonical(os::ToNativePath(path), error);
        return error ? std::wstring() : os::FromNativePath(canonical);
    } catch (...) {
        return std::wstring();
    }
}

}  // namespace zant
