#include "Heaps.h"

#include <windows.h>

#include <iterator>

bool ProcessHeapsAreSound() {
    // No allocation here: the check also runs inside DllMain, under the loader lock.
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(static_cast<DWORD>(std::size(heaps)), heaps);
    if (count == 0 || count > std::size(heaps)) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapValidate(heaps[i], 0, nullptr)) {
            return false;
        }
    }
    return true;
}
