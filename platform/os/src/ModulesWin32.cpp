// Win32 backend of the OS layer: loading modules and finding their symbols (LoadLibraryExW).
#include "zant/os/OsLayer.h"

#include "SystemMessageWin32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace zant::os {
namespace {

// Whether a path names its directory from a drive's root or a share ("C:\", "\\server"):
// AddDllDirectory takes no other, and any other depends on the current directory.
bool FullyQualified(std::wstring_view path) noexcept
{
    const auto separator = [](wchar_t unit) { return unit == L'\\' || unit == L'/'; };
    return (path.size() >= 3 && path[1] == L':' && separator(path[2])) ||
           (path.size() >= 2 && separator(path[0]) && separator(path[1]));
}

std::wstring_view WithoutTrailingSeparators(std::wstring_view path) noexcept
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.remove_suffix(1);
    }
    return path;
}

bool SameDirectory(std::wstring_view a, std::wstring_view b) noexcept
{
    a = WithoutTrailingSeparators(a);
    b = WithoutTrailingSeparators(b);
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring CurrentSearchPath()
{
    DWORD size = ::GetEnvironmentVariableW(L"Path", nullptr, 0);
    while (size != 0) {
        std::wstring value(size, L'\0');
        const DWORD written = ::GetEnvironmentVariableW(L"Path", value.data(), size);
        if (written < size) {
            value.resize(written);
            return value;
        }
        size = written;  // grown between the two calls: ask again
    }
    return std::wstring();
}

// The directories of Path made searchable for one load, and taken out again when it ends. A
// load with the LOAD_LIBRARY_SEARCH_* flags searches neither Path nor the current directory, so
// each fully qualified directory of Path (the module's, "Teigha" beside the executable and the
// host's own, as the manager has set it) is added for the load, once (LoadSearchDirectories).
// Wine searches the directory added last first, so they are added last to first, and a library
// is found where Path's order finds it; Windows promises no order among them.
class SearchPathDirectories {
public:
    explicit SearchPathDirectories(const std::wstring& moduleDirectory)
    {
        const std::vector<std::wstring> directories = LoadSearchDirectories(CurrentSearchPath(), moduleDirectory);
        m_cookies.reserve(directories.size());
        for (auto directory = directories.rbegin(); directory != directories.rend(); ++directory) {
            // A directory that does not exist is refused, and has nothing to find anyway.
            if (const DLL_DIRECTORY_COOKIE cookie = ::AddDllDirectory(directory->c_str())) {
                m_cookies.push_back(cookie);
            }
        }
    }
    ~SearchPathDirectories()
    {
        for (const DLL_DIRECTORY_COOKIE cookie : m_cookies) {
            ::RemoveDllDirectory(cookie);
        }
    }
    SearchPathDirectories(const SearchPathDirectories&) = delete;
    SearchPathDirectories& operator=(const SearchPathDirectories&) = delete;

private:
    std::vector<DLL_DIRECTORY_COOKIE> m_cookies;
};

// The path as the loader's LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR wants it: fully qualified, with
// backslashes (a relative one is resolved against the current directory, as a file check of it
// would be).
std::wstring FullPath(const std::wstring& path)
{
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size) {
        return path;
    }
    full.resize(written);
    return full;
}

}  // namespace

std::vector<std::wstring> LoadSearchDirectories(const std::wstring& path, const std::wstring& moduleDirectory)
{
    std::vector<std::wstring> directories;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        std::wstring_view directory = std::wstring_view(path).substr(start, end - start);
        start = end + 1;
        // Quotes around a directory are allowed in Path and are not part of it.
        if (directory.size() >= 2 && directory.front() == L'"' && directory.back() == L'"') {
            directory = directory.substr(1, directory.size() - 2);
        }
        if (!FullyQualified(directory) || SameDirectory(directory, moduleDirectory)) {
            continue;  // relative, or searched first already as the module's own
        }
        bool listed = false;
        for (const std::wstring& other : directories) {
            listed = listed || SameDirectory(other, directory);
        }
        if (!listed) {
            directories.emplace_back(directory);
        }
    }
    return directories;
}

// The code a C++ exception of GCC's run time is raised with ("GCC" and a space, as a
// little-endian number): what the loader reports when one escapes a module's start-up, a
// static constructor that throws, for which the system has no message of its own.
constexpr DWORD kGccCppException = 0x20474343;

ModuleHandle OpenModule(const std::wstring& path, std::wstring* error)
{
    // The libraries the module needs are searched for in its own directory, the executable's,
    // the directories of Path and the system directory, never in the current directory: with
    // the standard search a library of the same name planted there would win over one that
    // Path finds. Only the directories of Path are the process's, for the load's duration.
    const std::wstring full = FullPath(path);
    HMODULE module = nullptr;
    DWORD code = 0;
    {
        const SearchPathDirectories searchPath(full.substr(0, full.find_last_of(L"\\/") + 1));
        // No message box for a missing dependent library: a host process must not stop on a dialog.
        DWORD previousMode = 0;
        const bool modeSet =
            ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
        module = ::LoadLibraryExW(full.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        code = module == nullptr ? ::GetLastError() : 0;
        if (modeSet) {
            ::SetThreadErrorMode(previousMode, nullptr);
        }
    }
    if (module == nullptr && error != nullptr) {
        *error = code == kGccCppException
                     ? L"error " + std::to_wstring(code) + L": a C++ exception escaped the module's start-up"
                       L" (a static constructor threw)"
                     : detail::SystemMessage(code);
    }
    return module;
}

ModuleFileCheck CheckModuleFile(const std::wstring& path)
{
    // The kind query alone: the system's loader refuses a file cut short by itself, so there are
    // no headers to read first.
    ModuleFileCheck check;
    check.kind = QueryPathKind(path);
    return check;
}

ModuleHandle OpenCheckedModule(const std::wstring& path, const ModuleFileCheck&, std::wstring* error)
{
    return OpenModule(path, error);
}

void* FindSymbol(ModuleHandle module, const char* name) noexcept
{
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

bool CloseModule(ModuleHandle module) noexcept
{
    return module != nullptr && ::FreeLibrary(static_cast<HMODULE>(module)) != 0;
}

}  // namespace zant::os
