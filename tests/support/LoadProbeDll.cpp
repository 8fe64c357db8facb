// load_probe.dll: how the program tests have a running program load a DLL, by name or by path.
// Set as a hook on the program's main thread (WH_CALLWNDPROC), it is loaded into the program by
// Windows, and called by that thread as it takes each message sent to its windows: the thread
// loads the DLL itself, in its own message loop, with nothing interrupting it.
#include <windows.h>

#include "LoadProbe.h"
#include "winlib/UniqueHandle.h"

namespace {

load_probe::Reply LoadTheNamedDll() {
    const winlib::UniqueObject shared(OpenFileMappingW(
        FILE_MAP_READ, FALSE, load_probe::SharedName(GetCurrentProcessId()).c_str()));
    const void* const name = shared ? MapViewOfFile(shared.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (name == nullptr) {
        return load_probe::NoName;
    }
    const bool loaded = LoadLibraryW(static_cast<const wchar_t*>(name)) != nullptr;
    UnmapViewOfFile(name);
    return loaded ? load_probe::Loaded : load_probe::NotLoaded;
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    LoadProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT request = RegisterWindowMessageW(load_probe::Request);
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && request != 0 && sent->message == request) {
        // The reply is the sender's answer ("ReplyMessage function"); the window procedure's
        // return, which follows, is not.
        ReplyMessage(LoadTheNamedDll());
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
