// Holds a Wine session's desktop while programs come and go. Wine closes its desktop a second
// after the last window of the last program is gone and starts it again with the next program's
// first window, whose output the new desktop process then keeps open; a test run starts many
// short programs one after another. Started with the session, this program keeps the desktop
// up, and ends once no other program has run for a while, so that the session can end too.
//
//   hold_desktop IDLE_SECONDS READY_FILE
//
// READY_FILE is made once the desktop is up: whatever starts after that finds it running.
#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>

#include "winlib/UniqueHandle.h"

namespace {

// The processes Wine runs for itself in every session, and Explorer, which is its desktop.
bool IsWines(const wchar_t* name) {
    static const wchar_t* const own[] = {
        L"services.exe", L"plugplay.exe", L"winedevice.exe", L"svchost.exe",
        L"rpcss.exe",    L"explorer.exe", L"conhost.exe",    L"wineboot.exe",
    };
    for (const wchar_t* known : own) {
        if (_wcsicmp(name, known) == 0) {
            return true;
        }
    }
    return false;
}

bool OtherProgramsRun() {
    const winlib::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID != GetCurrentProcessId() && !IsWines(entry.szExeFile)) {
            return true;
        }
    }
    return false;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 2;
    }
    const int idleSeconds = _wtoi(argv[1]);
    // A window, never shown, makes this thread a user of the desktop; the desktop is up when
    // the window is made.
    const winlib::UniqueWindow window(
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
    if (!window) {
        return 1;
    }
    const winlib::UniqueFile ready(CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!ready) {
        return 1;
    }
    ULONGLONG lastSeen = GetTickCount64();
    for (;;) {
        // Messages are answered, so that nothing broadcast to every window waits on this one.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        if (OtherProgramsRun()) {
            lastSeen = GetTickCount64();
        } else if (GetTickCount64() - lastSeen > static_cast<ULONGLONG>(idleSeconds) * 1000) {
            return 0;
        }
    }
}
