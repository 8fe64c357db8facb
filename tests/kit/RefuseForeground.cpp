// For the kit's check under Wine, where any process may bring a window to the front: keeps every
// window of the desktop from it while its standard input is open, as a Windows session keeps the
// programs from the front when it refuses the foreground to the runner. Prints "refusing" once
// it does. Only programs of its own bitness are held back.
#include <windows.h>

#include <cstdio>

#include "support/Platform.h"
#include "winlib/UniqueHandle.h"

int wmain() {
    const HMODULE hook = LoadLibraryW(platform::Beside(L"refuse_activation.dll").c_str());
    const auto refuse = reinterpret_cast<HOOKPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(hook, "RefuseActivation")));
    // Microsoft Learn, "SetWindowsHookExW": with a DLL's procedure and thread 0, the hook is
    // called in every program of the desktop, which loads the DLL for it.
    const winlib::UniqueHook set(refuse ? SetWindowsHookExW(WH_CBT, refuse, hook, 0) : nullptr);
    if (!set) {
        std::fprintf(stderr, "cannot set the hook: error %lu\n", GetLastError());
        return 1;
    }
    std::puts("refusing");
    std::fflush(stdout);
    char ignored[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), ignored, sizeof(ignored), &read, nullptr) &&
           read > 0) {
    }
    return 0;
}
