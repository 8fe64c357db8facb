#pragma once

// What the program tests and load_probe.dll, the hook they set on the program's main thread,
// agree on: the program's main thread, as it takes the message Request sent to its window, loads
// the DLL named in the memory shared under SharedName(its process id), and replies whether it did.
#include <windows.h>

#include <string>

namespace load_probe {

inline constexpr wchar_t Request[] = L"Tavrimo.LoadProbe"; // a registered window message
inline constexpr char Hook[] = "LoadProbeHook";            // the DLL's export, a HOOKPROC

inline std::wstring SharedName(DWORD processId) {
    return L"Local\\Tavrimo.LoadProbe." + std::to_wstring(processId);
}

// The reply to Request.
enum Reply : LRESULT {
    Loaded = 1,
    NotLoaded = 2,
    NoName = 3, // the shared memory was not there
};

} // namespace load_probe
