// The benchmarks' bare loader on Windows: the LoadLibraryA, GetProcAddress and FreeLibrary calls alone.
#include "BareLoader.h"

#include <windows.h>

namespace zant::bench {

void* OpenModuleAlone(const char* nativePath) noexcept
{
    return nativePath == nullptr || *nativePath == '\0' ? nullptr : ::LoadLibraryA(nativePath);
}

void* FindSymbolAlone(void* module, const char* name) noexcept
{
    return module == nullptr ? nullptr
                             : reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

bool CloseModuleAlone(void* module) noexcept
{
    return module != nullptr && ::FreeLibrary(static_cast<HMODULE>(module)) != 0;
}

void* FindNextSymbolAlone(const char*) noexcept
{
    return nullptr;
}

}  // namespace zant::bench
