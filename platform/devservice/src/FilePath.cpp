// Path arithmetic over std::filesystem, on wide text.
#include "zant/platform/FilePath.h"

#include "zant/os/OsLayer.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace zant {
namespace fs = std::filesystem;
namespace {

// `directory / name`, joined as text where the directory ends with a separator and the name is
// plainly relative (no root name, no root directory): std::filesystem's result then is the two
// texts one after the other. GCC 12's operator/ frees a wild pointer (and so ends the process)
// when an allocation fails while it appends to a path that ends with a separator, and the
// executable's directory always does.
fs::path Append(const fs::path& directory, const fs::path& name)
{
    const fs::path::string_type& text = directory.native();
    const bool endsWithSeparator =
        !text.empty() && (text.back() == fs::path::preferred_separator || text.back() == '/');
    if (endsWithSeparator && !name.has_root_name() && !name.has_root_directory()) {
        return fs::path(text + name.native());
    }
    return directory / name;
}

// The common case on POSIX, done on the text itself instead of through std::filesystem::path
// (which splits every path into components on the heap): an absolute path with single
// separators and no "." or ".." component is already in its lexically normal form. Only text
// that survives the round trip through the native form unchanged qualifies: unpaired
// surrogates other than the escaped bytes would come back as U+FFFD.
bool IsNormalPosixPath(const std::wstring& path)
{
    if (os::PathSeparator() != L'/' || path.empty() || path[0] != L'/') {
        return false;
    }
    // Surrogates (but for the escaped bytes) and units past the last code point are not text a
    // path can hold. A path almost never holds a unit that high: one pass without an early exit,
    // which the compiler turns into vector instructions, tells, and only then is it looked at
    // unit by unit.
    std::uint32_t highest = 0;
    for (const wchar_t unit : path) {
        highest = std::max(highest, static_cast<std::uint32_t>(unit));
    }
    if (highest >= 0xD800) {
        for (const wchar_t unit : path) {
            const auto c = static_cast<std::uint32_t>(unit);
            if ((c >= 0xD800 && c <= 0xDFFF && !(c >= 0xDC80 && c <= 0xDCFF)) || c > 0x10FFFF) {
                return false;
            }
        }
    }
    // No empty component inside the path, no "." or "..". Only a separator followed by another
    // or by a dot can start one: one pass without an early exit, which the compiler turns into
    // vector instructions, tells, and only a path with such a pair (a hidden directory, say) is
    // looked at component by component.
    const wchar_t* const units = path.data();
    unsigned suspect = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const wchar_t unit = units[i];
        const wchar_t next = units[i + 1];
        suspect |= static_cast<unsigned>(unit == L'/') &
                   (static_cast<unsigned>(next == L'/') | static_cast<unsigned>(next == L'.'));
    }
    if (suspect == 0) {
        return true;
    }
    // The separators are found a block at a time.
    std::size_t componentStart = 1;
    for (;;) {
        std::size_t end = path.find(L'/', componentStart);
        const bool last = end == std::wstring::npos;
        if (last) {
            end = path.size();
        }
        const std::size_t length = end - componentStart;
        if (length == 0 && !last) {
            return false;  // "//"
        }
        if ((length == 1 && path[componentStart] == L'.') ||
            (length == 2 && path[componentStart] == L'.' && path[componentStart + 1] == L'.')) {
            return false;
        }
        if (last) {
            return true;
        }
        componentStart = end + 1;
    }
}

}  // namespace

FilePath::FilePath(const std::wstring& path) : m_path(path) {}

std::wstring FilePath::GetDirectoryName() const
{
    // A normal path that names a file below the root: its parent is the text before the last
    // separator.
    if (IsNormalPosixPath(m_path) && m_path.back() != L'/') {
        const std::size_t last = m_path.rfind(L'/');
        if (last != 0) {
            return m_path.substr(0, last);
        }
    }
    return os::FromNativePath(os::ToNativePath(m_path).parent_path());
}

std::wstring FilePath::GetFileName() const
{
    return os::FromNativePath(os::ToNativePath(m_path).filename());
}

std::wstring FilePath::GetAbsolutePath(const std::wstring& path, const std::wstring& base)
{
    if (!path.empty() && path[0] != L'/' && !base.empty() && base[0] == L'/' && os::PathSeparator() == L'/') {
        // Made with one allocation.
        const bool separated = base.back() == L'/';
        std::wstring joined;
        joined.reserve(base.size() + (separated ? 0 : 1) + path.size());
        joined.append(base);
        if (!separated) {
            joined += L'/';
        }
        joined.append(path);
        if (IsNormalPosixPath(joined)) {
            return joined;
        }
    }
    try {
        const fs::path relative = os::ToNativePath(path);
        fs::path result = relative.is_absolute() ? relative : Append(os::ToNativePath(base), relative);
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
        return os::FromNativePath(Append(os::ToNativePath(directory), os::ToNativePath(name)));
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
