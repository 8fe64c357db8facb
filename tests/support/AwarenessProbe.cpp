// A program of the tests whose manifest says nothing of DPI awareness: it ends with the awareness
// its thread was given (DPI_AWARENESS: 0 unaware, 1 aware of the system's pixels per inch, 2 of
// each monitor's), or with NotTold where this Windows cannot tell it (before Windows 10 1607).
// Windows takes such a program as unaware; a platform that does not read manifests may not.
#include <windows.h>

#include "winlib/SystemLibraries.h"

namespace {
constexpr int NotTold = 100;
}

int wmain() {
    using DpiAwarenessContext = HANDLE;
    const HMODULE user32 = winlib::LoadSystemLibrary(L"user32.dll");
    const auto current =
        winlib::FunctionOf<DpiAwarenessContext(WINAPI*)()>(user32, "GetThreadDpiAwarenessContext");
    const auto awarenessOf = winlib::FunctionOf<int(WINAPI*)(DpiAwarenessContext)>(
        user32, "GetAwarenessFromDpiAwarenessContext");
    if (current == nullptr || awarenessOf == nullptr) {
        return NotTold;
    }
    return awarenessOf(current());
}
