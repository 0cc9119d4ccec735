// The warm-start floor on Windows: the listing of the tree with FindFirstFileExW, and for each
// descriptor the status query a cache needs (its handle opened for attributes alone, its times,
// its size and its volume's and its own id) and one attribute query of its module. Only this file and
// BareLoaderWin32.cpp of bench/ include <windows.h>.
#include "WarmFloorWin32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace zant::bench {
namespace {

bool EndsWithAddin(const wchar_t* name)
{
    const std::wstring text = name;
    return text.size() >= 6 && text.compare(text.size() - 6, 6, L".addin") == 0;
}

struct Walk {
    const std::wstring* modules;
    std::size_t found = 0;

    void Descriptor(const std::wstring& path, const wchar_t* name)
    {
        const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return;
        }
        FILE_BASIC_INFO basic{};
        FILE_STANDARD_INFO standard{};
        FILE_ID_INFO id{};
        const bool known = ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
                           ::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
                           ::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id);
        ::CloseHandle(file);
        if (!known) {
            return;
        }
        // The benchmark's descriptor "addin<i>.addin" names the module "m<i>.so".
        std::wstring module = *modules + L"\\m" + std::wstring(name + 5);
        module.replace(module.size() - 6, 6, L".so");
        const DWORD attributes = ::GetFileAttributesW(module.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            ++found;
        }
    }

    void Directory(const std::wstring& directory)
    {
        WIN32_FIND_DATAW entry;
        const HANDLE find = ::FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &entry,
                                               FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            return;
        }
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = directory + L"\\" + name;
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                Directory(path);
            } else if (EndsWithAddin(entry.cFileName)) {
                Descriptor(path, entry.cFileName);
            }
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
    }
};

}  // namespace

std::size_t FloorWalkWithStatus(const std::wstring& root, const std::wstring& modules)
{
    Walk walk{&modules};
    walk.Directory(root);
    return walk.found;
}

}  // namespace zant::bench
