// The benchmarks' own seam to the system loader: dlopen, dlsym and dlclose (LoadLibrary,
// GetProcAddress and FreeLibrary on Windows) and nothing else, for the floors and the loader clock.
#pragma once

namespace zant::bench {

/// Loads a module with the manager's flags (every symbol resolved now, symbols kept local) and
/// none of the OS layer's checks or error texts. `nativePath` is the platform's narrow form of the
/// path. Null on failure and for an empty path (which would name the main program).
void* OpenModuleAlone(const char* nativePath) noexcept;

/// The address of an exported symbol, or null.
void* FindSymbolAlone(void* module, const char* name) noexcept;

/// Frees a module handle; false when the system reports a failure.
bool CloseModuleAlone(void* module) noexcept;

/// The next definition of a symbol after the executable's own (dlsym with RTLD_NEXT), for the
/// loader clock, which defines dlopen and dlclose itself; null where the system has no such
/// search (Windows).
void* FindNextSymbolAlone(const char* name) noexcept;

}  // namespace zant::bench
