// A hook that refuses every window the front: refuse_foreground.exe sets it for the whole desktop.
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK
    RefuseActivation(int code, WPARAM wParam, LPARAM lParam) {
    // Microsoft Learn, "CBTProc function": for HCBT_ACTIVATE, a value other than zero prevents
    // the window's activation.
    if (code == HCBT_ACTIVATE) {
        return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
