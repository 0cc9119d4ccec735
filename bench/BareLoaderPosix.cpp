// The benchmarks' bare loader on POSIX: the dlopen, dlsym and dlclose calls alone.
#include "BareLoader.h"

#include <dlfcn.h>

namespace zant::bench {

void* OpenModuleAlone(const char* nativePath) noexcept
{
    return nativePath == nullptr || *nativePath == '\0' ? nullptr : ::dlopen(nativePath, RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbolAlone(void* module, const char* name) noexcept
{
    return module == nullptr ? nullptr : ::dlsym(module, name);
}

bool CloseModuleAlone(void* module) noexcept
{
    return module != nullptr && ::dlclose(module) == 0;
}

void* FindNextSymbolAlone(const char* name) noexcept
{
    return ::dlsym(RTLD_NEXT, name);
}

}  // namespace zant::bench
