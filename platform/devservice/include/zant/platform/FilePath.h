// Path arithmetic on wide text: directory part, absolute and relative forms, joining.
#pragma once

#include "zant/platform/DevServiceExport.h"

#include <string>

namespace zant {

/// A path and the operations on paths. Purely lexical unless said otherwise; the separator
/// written is the platform's ('\\' on Windows, '/' on POSIX). Nothing here throws.
class ZANT_DEVSERVICE_API FilePath {
public:
    explicit FilePath(const std::wstring& path);

    const std::wstring& GetPath() const noexcept { return m_path; }

    /// The directory part of the path, without a trailing separator; empty when there is none.
    std::wstring GetDirectoryName() const;

    /// The last component of the path.
    std::wstring GetFileName() const;

    /// `path` resolved against `base` and normalised; an absolute `path` stays itself
    /// (normalised). An empty `path` gives `base` with a trailing separator.
    static std::wstring GetAbsolutePath(const std::wstring& path, const std::wstring& base);

    /// `path` relative to the directory `base` (with ".." where needed); `path` unchanged when
    /// no relative form exists (another drive, say).
    static std::wstring GetRelativePath(const std::wstring& path, const std::wstring& base);

    /// `directory` and `name` joined by one separator; a relative `directory` stays relative.
    static std::wstring Combine(const std::wstring& directory, const std::wstring& name);

    /// The path with every link and "." or ".." resolved, if it exists; empty otherwise.
    static std::wstring GetCanonicalPath(const std::wstring& path);

private:
    std::wstring m_path;
};

}  // namespace zant
