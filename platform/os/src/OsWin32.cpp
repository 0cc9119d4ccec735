// Win32 backend of the OS layer (64-bit Windows).
#include "zant/os/OsLayer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <system_error>
#include <vector>

namespace zant::os {
namespace {

std::wstring SystemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length == 0 ? std::wstring() : std::wstring(text, length);
    if (text != nullptr) {
        ::LocalFree(text);
    }
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
    }
    return L"error " + std::to_wstring(code) + (message.empty() ? std::wstring() : L": " + message);
}

}  // namespace

std::wstring GetExecutablePath()
{
    // GetModuleFileNameW truncates silently at the buffer's size: grow until the path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::wstring();
        }
        if (length < buffer.size()) {
            return std::wstring(buffer.data(), length);
        }
        if (buffer.size() >= 32768) {
            return std::wstring();  // longer than any Windows path can be
        }
        buffer.resize(buffer.size() * 2);
    }
}

wchar_t PathSeparator() noexcept
{
    return L'\\';
}

const wchar_t* PathVariableName() noexcept
{
    return L"Path";
}

wchar_t PathListSeparator() noexcept
{
    return L';';
}

std::wstring ReadEnvironmentVariable(const std::wstring& name)
{
    DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    while (size != 0) {
        std::vector<wchar_t> buffer(size);
        const DWORD written = ::GetEnvironmentVariableW(name.c_str(), buffer.data(), size);
        if (written < size) {
            return std::wstring(buffer.data());  // up to the first zero character
        }
        size = written;  // the variable grew between the two calls: ask again
    }
    return std::wstring();
}

bool WriteEnvironmentVariable(const std::wstring& name, const std::wstring& value)
{
    return ::SetEnvironmentVariableW(name.c_str(), value.c_str()) != 0;
}

bool RemoveEnvironmentVariable(const std::wstring& name)
{
    return ::SetEnvironmentVariableW(name.c_str(), nullptr) != 0;
}

PathKind QueryPathKind(const std::wstring& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path), error);
    if (error || !std::filesystem::exists(status)) {
        return PathKind::None;
    }
    return std::filesystem::is_regular_file(status) ? PathKind::File
           : std::filesystem::is_directory(status)  ? PathKind::Directory
                                                    : PathKind::Other;
}

namespace {

struct Listing {
    std::filesystem::directory_iterator position;  // stands on the entry to give next
    bool failed = false;                           // the listing ended on an error
};

}  // namespace

DirectoryHandle OpenDirectory(const std::wstring& directory)
{
    std::error_code error;
    auto listing = std::make_unique<Listing>();
    listing->position = std::filesystem::directory_iterator(std::filesystem::path(directory), error);
    return error ? nullptr : listing.release();
}

bool ReadDirectory(DirectoryHandle listing, std::wstring& name, std::wstring& fullName, PathKind& kind)
{
    if (listing == nullptr) {
        return false;
    }
    Listing& state = *static_cast<Listing*>(listing);
    auto& position = state.position;
    std::error_code error;
    if (position == std::filesystem::directory_iterator()) {
        return false;
    }
    const std::filesystem::directory_entry& current = *position;
    PathKind found = PathKind::Other;
    if (current.is_regular_file(error)) {
        found = PathKind::File;
    } else if (!error && current.is_directory(error)) {
        found = PathKind::Directory;
    }
    std::wstring wideName = current.path().filename().native();
    fullName = current.path().native();
    name.swap(wideName);
    kind = found;
    // It steps on after giving the entry; an error there ends the listing at the next call.
    position.increment(error);
    if (error) {
        position = std::filesystem::directory_iterator();
        state.failed = true;
    }
    return true;
}

bool DirectoryFailed(DirectoryHandle listing) noexcept
{
    return listing != nullptr && static_cast<const Listing*>(listing)->failed;
}

void CloseDirectory(DirectoryHandle listing) noexcept
{
    delete static_cast<Listing*>(listing);
}

bool ReadRegularFile(const std::wstring& path, std::string& contents)
{
    // The sharing the C run time's fopen grants, so that a descriptor open in an editor reads.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    struct Closer {
        HANDLE file;
        ~Closer() { ::CloseHandle(file); }
    } closer{file};
    // Only a file on disk: a pipe or a device is never read, so nothing blocks.
    LARGE_INTEGER size;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        return false;
    }
    // One byte more than the size: a read that comes back short has met the end.
    std::string buffer(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
    std::size_t total = 0;
    for (;;) {
        // At most 1 GiB at a time.
        const std::size_t wanted = buffer.size() - total;
        const DWORD chunk = wanted > 0x40000000 ? 0x40000000 : static_cast<DWORD>(wanted);
        DWORD got = 0;
        if (!::ReadFile(file, &buffer[total], chunk, &got, nullptr)) {
            return false;
        }
        total += got;
        if (got < chunk) {
            break;  // the end
        }
        if (total == buffer.size()) {
            buffer.resize(buffer.size() * 2);  // the file grew while being read
        }
    }
    buffer.resize(total);
    contents.swap(buffer);
    return true;
}

ModuleHandle OpenModule(const std::wstring& path, std::wstring* error)
{
    // No message box for a missing dependent library: a host process must not stop on a dialog.
    DWORD previousMode = 0;
    const bool modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    HMODULE module = ::LoadLibraryW(path.c_str());
    const DWORD code = module == nullptr ? ::GetLastError() : 0;
    if (modeSet) {
        ::SetThreadErrorMode(previousMode, nullptr);
    }
    if (module == nullptr && error != nullptr) {
        *error = SystemMessage(code);
    }
    return module;
}

ModuleHandle OpenModuleAlone(const char* nativePath) noexcept
{
    return nativePath == nullptr || *nativePath == '\0' ? nullptr : ::LoadLibraryA(nativePath);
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

std::string FileIdentity(const std::wstring& path)
{
    // A handle with no access rights is enough to ask; backup semantics let it name a directory.
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL known = ::GetFileInformationByHandle(file, &information);
    ::CloseHandle(file);
    if (!known) {
        return std::string();
    }
    const unsigned long long index =
        (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return std::to_string(information.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

std::size_t CountOpenHandles() noexcept
{
    DWORD count = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? count : 0;
}

std::size_t CountLoadedModules() noexcept
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    std::size_t count = 0;
    for (BOOL more = ::Module32FirstW(snapshot, &entry); more; more = ::Module32NextW(snapshot, &entry)) {
        ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

std::filesystem::path ToNativePath(const std::wstring& path)
{
    return std::filesystem::path(path);
}

std::wstring FromNativePath(const std::filesystem::path& path)
{
    return path.native();
}

}  // namespace zant::os
