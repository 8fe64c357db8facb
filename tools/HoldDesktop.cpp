// Holds a Wine session's desktop while programs come and go. Wine closes its desktop a second
// after the last window of the last program is gone and starts it again with the next program's
// first window, whose output the new desktop process then keeps open; a test run starts many
// short programs one after another. Started with the session, this program keeps the desktop
// up, and ends once no other program has run for a while, so that the session can end too.
//
//   hold_desktop IDLE_SECONDS READY_FILE USED_FILE
//
// READY_FILE exists while the desktop is held: wine-run hands out the session only then, and
// touches USED_FILE before it starts a program there. Leaving, this program first removes
// READY_FILE, then waits a moment and stays after all if USED_FILE was touched meanwhile: a
// program that wine-run let in just before is never left to start a desktop of its own. A
// wine-run that comes in that moment touches USED_FILE and waits for this program to stay or
// go; the session is ended only once it has gone.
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

// Whether the file was written within the last milliseconds.
bool WrittenWithin(const wchar_t* path, ULONGLONG milliseconds) {
    WIN32_FILE_ATTRIBUTE_DATA file{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &file)) {
        return false;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](FILETIME time) { // 100 ns each
        return ULARGE_INTEGER{{time.dwLowDateTime, time.dwHighDateTime}}.QuadPart;
    };
    return ticks(now) < ticks(file.ftLastWriteTime) + milliseconds * 10000;
}

bool MakeFile(const wchar_t* path) {
    return winlib::UniqueFile(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr))
        .valid();
}

// Waits for a second, answering messages, so that nothing broadcast to every window waits on
// this one.
void PumpForASecond() {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        return 2;
    }
    const ULONGLONG idle = static_cast<ULONGLONG>(_wtoi(argv[1])) * 1000;
    const wchar_t* const ready = argv[2];
    const wchar_t* const used = argv[3];
    constexpr ULONGLONG Grace = 5000; // far longer than wine-run takes from its check to its touch

    // A window, never shown, makes this thread a user of the desktop; the desktop is up when
    // the window is made.
    const winlib::UniqueWindow window(
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
    if (!window || !MakeFile(ready)) {
        return 1;
    }
    // The pointer rests in the desktop's corner, away from the windows the tests centre on it:
    // Wine follows a pointer over a themed control (TrackMouseEvent) with a timer, whose ticks
    // would keep the program under test from ever waiting idle.
    SetCursorPos(0, 0);
    ULONGLONG lastSeen = GetTickCount64();
    for (;;) {
        PumpForASecond();
        if (OtherProgramsRun() || WrittenWithin(used, Grace)) {
            lastSeen = GetTickCount64();
            continue;
        }
        if (GetTickCount64() - lastSeen <= idle) {
            continue;
        }
        DeleteFileW(ready);
        for (ULONGLONG waited = 0; waited < Grace; waited += 1000) {
            PumpForASecond();
        }
        if (!OtherProgramsRun() && !WrittenWithin(used, Grace + 2000)) {
            return 0;
        }
        // Let in just before the end: hold on.
        if (!MakeFile(ready)) {
            return 1;
        }
        lastSeen = GetTickCount64();
    }
}
