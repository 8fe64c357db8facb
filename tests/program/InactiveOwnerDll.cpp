// inactive_owner.dll: a hook the program tests set on the program's main thread, which keeps the
// program's hidden application window from ever being activated, as Windows may not activate it
// when an error box it owns goes ("Window Features": the next window in Alt+Esc order is).
#include <windows.h>

#include <cwchar>

extern "C" __declspec(dllexport) LRESULT CALLBACK
    KeepApplicationWindowInactive(int code, WPARAM wParam, LPARAM lParam) {
    // "CBTProc function": for HCBT_ACTIVATE, a value other than zero prevents the activation.
    wchar_t className[32] = {};
    if (code == HCBT_ACTIVATE && GetClassNameW(reinterpret_cast<HWND>(wParam), className, 32) > 0 &&
        std::wcscmp(className, L"TApplication") == 0) {
        return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
