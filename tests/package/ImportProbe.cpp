// Imports two functions Windows 7 lacks, as a careless change might: one the headers declare only
// for Windows 10, and one they declare for Windows 7 all the same. check_exe.py's import rule must
// name both. Built, never run.
#include <windows.h>

extern "C" __declspec(dllimport) UINT WINAPI GetDpiForWindow(HWND window);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return static_cast<int>(GetDpiForWindow(nullptr) + now.dwLowDateTime);
}
