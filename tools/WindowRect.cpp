// Waits until a top-level window with the given class and title is visible, answers messages
// and has been drawn, then prints its place on the screen as WIDTHxHEIGHT+LEFT+TOP, the form
// ImageMagick crops with. The run and screenshot scripts picture the program's window with it,
// and not whatever else Wine shows first.
//
//   window_rect CLASS TITLE [SECONDS]
//
// Exits with 1 if no such window was up in time (60 seconds by default).
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fwprintf(stderr, L"usage: window_rect CLASS TITLE [SECONDS]\n");
        return 2;
    }
    const ULONGLONG seconds = argc > 3 ? _wtoi(argv[3]) : 60;
    const ULONGLONG deadline = GetTickCount64() + seconds * 1000;
    HWND window = nullptr;
    DWORD_PTR ignored = 0;
    while ((window = FindWindowW(argv[1], argv[2])) == nullptr || !IsWindowVisible(window) ||
           !SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored)) {
        if (GetTickCount64() > deadline) {
            std::fwprintf(stderr, L"no visible window \"%ls\" of class %ls\n", argv[2], argv[1]);
            return 1;
        }
        Sleep(100);
    }
    // Shown is not yet drawn: a message sent after the paint messages returns once they are
    // handled; the pause lets the display catch up.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    Sleep(500);
    RECT bounds;
    if (!GetWindowRect(window, &bounds)) {
        std::fwprintf(stderr, L"the window \"%ls\" closed\n", argv[2]);
        return 1;
    }
    std::wprintf(L"%ldx%ld+%ld+%ld\n", bounds.right - bounds.left, bounds.bottom - bounds.top,
                 bounds.left, bounds.top);
    return 0;
}
