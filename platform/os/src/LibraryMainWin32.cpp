// Win32 start-up hook of every library that links the OS layer.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Loading a library does nothing but the run time's start-up; the libraries keep no per-thread
// state, so thread attach and detach notifications are switched off.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
