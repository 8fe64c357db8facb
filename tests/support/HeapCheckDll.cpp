// heap_check.dll: loaded into a running program by the program tests to have it check its own
// heaps. The load fails when one of them is corrupt.
#include <windows.h>

#include "Heaps.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    return reason != DLL_PROCESS_ATTACH || ProcessHeapsAreSound();
}
