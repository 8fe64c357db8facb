// A program the runner's tests run as a test, to see what the runner does with what it leaves:
//
//   runner_probe grandchildren   starts sleeper.exe (beside it) twice, one in its own job and one
//                                broken away from it, prints both process ids and exits at once
//   runner_probe environment NAME  prints the variable's value, in UTF-8
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "support/Utf.h"

namespace {

// A sleeper of a minute, started as a process of this one's job or broken away from it; 0 when it
// did not start.
DWORD StartSleeper(DWORD flags) {
    wchar_t self[MAX_PATH];
    std::wstring folder(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    folder.erase(folder.find_last_of(L'\\') + 1);
    std::wstring commandLine = L"\"" + folder + L"sleeper.exe\" 60000 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        nullptr, &startup, &started)) {
        std::fprintf(stderr, "cannot start a sleeper: error %lu\n", GetLastError());
        return 0;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"grandchildren") == 0) {
        const DWORD inJob = StartSleeper(0);
        const DWORD outside = StartSleeper(CREATE_BREAKAWAY_FROM_JOB);
        std::printf("%lu %lu\n", inJob, outside);
        return inJob != 0 && outside != 0 ? 0 : 1;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"environment") == 0) {
        wchar_t value[1024];
        const DWORD length = GetEnvironmentVariableW(argv[2], value, std::size(value));
        if (length == 0 || length >= std::size(value)) {
            return 1;
        }
        std::fputs(Utf8(std::wstring_view(value, length)).c_str(), stdout);
        return 0;
    }
    return 2;
}
