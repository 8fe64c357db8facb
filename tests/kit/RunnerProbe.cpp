// A program the runner's tests run as a test, to see what the runner does with what it leaves:
//
//   runner_probe grandchildren PID   starts sleeper.exe (beside it) twice and exits at once: the
//                                    first in its job, the second asking to break away from it,
//                                    and where that is refused, in its job after all. Prints
//                                    "refused" or "granted", then handles to both that it gave
//                                    the process PID (its parent, the test), opened while they run
//   runner_probe leave ...           starts sleeper.exe (beside it) and exits at once, leaving it;
//                                    as a test of the kit, whose runner adds GoogleTest's options
//   runner_probe environment NAME    prints the variable's value, in UTF-8
//   runner_probe end-the-runner ...  ends the process that started it, as a run cancelled or out
//                                    of time is ended; as a test of the kit
#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "support/ChildProcess.h"
#include "support/Platform.h"
#include "support/Utf.h"
#include "winlib/UniqueHandle.h"

namespace {

// A sleeper of a minute, started with the flags given; its error when it did not start.
DWORD StartSleeper(DWORD flags, winlib::UniqueObject& process) {
    std::wstring commandLine = child::Quoted(platform::Beside(L"sleeper.exe")) + L" 60000 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        nullptr, &startup, &started)) {
        return GetLastError();
    }
    const winlib::UniqueObject thread(started.hThread);
    process.reset(started.hProcess);
    return ERROR_SUCCESS;
}

// The process's handle as one of the test's own, with what a test may do to it.
std::uintptr_t GiveTo(HANDLE test, HANDLE process) {
    HANDLE given = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), process, test, &given,
                         PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                         0)) {
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(given);
}

int Grandchildren(DWORD testId) {
    const winlib::UniqueObject test(OpenProcess(PROCESS_DUP_HANDLE, FALSE, testId));
    winlib::UniqueObject inJob;
    winlib::UniqueObject breakingAway;
    if (!test || StartSleeper(0, inJob) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot start a sleeper: error %lu\n", GetLastError());
        return 1;
    }
    const DWORD refusal = StartSleeper(CREATE_BREAKAWAY_FROM_JOB, breakingAway);
    if (refusal != ERROR_SUCCESS && StartSleeper(0, breakingAway) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot start a sleeper: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("%s %llu %llu\n", refusal == ERROR_SUCCESS ? "granted" : "refused",
                static_cast<unsigned long long>(GiveTo(test.get(), inJob.get())),
                static_cast<unsigned long long>(GiveTo(test.get(), breakingAway.get())));
    return 0;
}

// Ends the process that started this one, as TerminateProcess ends a process: nothing of it
// runs afterwards.
int EndTheRunner() {
    const winlib::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            const winlib::UniqueObject runner(
                OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ParentProcessID));
            if (runner && TerminateProcess(runner.get(), 1)) {
                Sleep(60000); // the runner's job ends this process with it, long before
            }
            break;
        }
    }
    std::fprintf(stderr, "cannot end the runner: error %lu\n", GetLastError());
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"grandchildren") == 0) {
        return Grandchildren(static_cast<DWORD>(_wtoi(argv[2])));
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"leave") == 0) {
        winlib::UniqueObject left;
        return StartSleeper(0, left) == ERROR_SUCCESS ? 0 : 1;
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"end-the-runner") == 0) {
        return EndTheRunner();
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
