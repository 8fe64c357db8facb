// Runs the test kit on Windows itself: every test of tests.txt, as CTest runs it where the
// project is built (the same programs, arguments, environment and time limits), one program at a
// time. Prints the machine first, then one line per test as it goes, and a summary; writes the
// summary, a JUnit XML file and each test's output and GoogleTest XML to the results folder.
//
//   run_tests [--disposable] [--results FOLDER] [--time-scale N] [--filter PATTERNS] [--list]
//             [--no-pause]
//   run_tests --sandbox
//
// With --list it lists the tests instead of running them: list.tsv in the results folder, a line
// a test, with "run" or the kind of its skip.
//
// With --sandbox it runs the kit in Windows Sandbox instead: it writes the sandbox's configuration
// into a results folder next to the kit's (networking off, the kit's folder mapped read-only, the
// results folder writable, and a logon command that runs the tests into it) and opens it, which
// starts the sandbox; "Run in Windows Sandbox.cmd" does that.
//
// The tests that change the user's Shell Folders values, desktop or templates (those that take
// the lock "shell_folders_key") run only on a throw-away Windows: in Windows Sandbox, or when
// --disposable says that this Windows is one. Elsewhere they are skipped, each by name, and the
// runner keeps the user's own values while the rest run, checks afterwards, Ctrl+C included,
// that they and the God Mode folders are as they were, and puts back a value that changed; a run
// ended before it could has the next run put them back first.
//
// The results folder is the runner's own: one it made, or one that holds nothing but what it
// wrote there, which a new run clears. Given a folder that holds anything else, it writes into a
// folder of its own beneath it, and says where.
//
// Exit code 0 only when every test it ran passed. Started from Explorer, with a console of its
// own, it waits for a key at the end so that the verdict can be read.
#include <windows.h>

#include <exception>

#include "Runner.h"

namespace {

HANDLE finished = nullptr; // set once the runner has written its results

BOOL WINAPI OnConsoleEvent(DWORD event) noexcept {
    runner::Stop(); // ends the test under way, and everything it started
    // Closing the console, logging off or shutting down ends this process once the handler
    // returns, or after 5 seconds (Microsoft Learn, "HandlerRoutine"): give the runner a moment
    // to put the user's values back and write its results, and put the values back here if it
    // has not. Should even that not be done in time, the next run puts them back first.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && finished != nullptr &&
        WaitForSingleObject(finished, 3000) != WAIT_OBJECT_0) {
        try {
            (void)runner::PutBackKeptUserState();
        } catch (...) {
            // Kept in the registry still, for the next run.
        }
    }
    return TRUE;
}

// Whether this process has the console to itself: started from Explorer rather than a prompt.
bool OwnConsole() {
    DWORD processes[2];
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void WaitForKey(const runner::Console& console) {
    console.Write("\nPress any key to close this window.\n");
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(in);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(in, &record, 1, &read) || read == 0) {
            return;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // No dialog of Windows' own may hold a test: a missing disk or a crash ends the process
    // without one, and Windows Error Reporting is not invoked. Every test inherits the mode
    // (Microsoft Learn, "SetErrorMode").
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // The screen's real pixels per inch, not the 96 that Windows gives a program unaware of them.
    SetProcessDPIAware();
    runner::Console console;
    int exitCode = runner::Unexpected;
    bool pause = true;
    try {
        wchar_t self[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        const runner::fs::path kit = runner::fs::path(std::wstring(self, length)).parent_path();
        const runner::Options options =
            runner::ParseOptions(std::vector<std::wstring>(argv + 1, argv + argc), kit);
        pause = options.pause;
        exitCode = runner::RunKit(kit, options, console);
    } catch (const std::exception& error) {
        console.Line(std::string("run_tests: ") + error.what());
    }
    SetEvent(finished);
    if (pause && OwnConsole()) {
        runner::BringConsoleToFront(); // the verdict, once nothing presses keys any more
        WaitForKey(console);
    }
    return exitCode;
}
