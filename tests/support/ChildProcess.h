#pragma once

// Starting other programs from the tests and the test kit's runner, so that a test owns exactly
// what it started and never waits without a limit. A child starts suspended in a job object of
// its own, whose processes all end when the job is ended or its last handle closes, and only then
// runs: whatever it starts is in the job too, and ends with it even after its parent has exited;
// no process of the job can leave it, and nothing outside the job is ever touched. No crash
// dialog holds a process of the job. A child inherits exactly the handles it is given.
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "winlib/UniqueHandle.h"

namespace child {

// An argument as CommandLineToArgvW reads it back unchanged: in quotes when it is empty or has a
// space, tab or quote; a quote escaped, and the backslashes before a quote or the closing quote
// doubled.
[[nodiscard]] std::wstring Quoted(const std::wstring& argument);

// A program and its arguments as one command line.
[[nodiscard]] std::wstring CommandLine(const std::wstring& program,
                                       const std::vector<std::wstring>& arguments);

// This process's environment with the variables given ("NAME=value", UTF-8) set, as
// CreateProcessW takes it with CREATE_UNICODE_ENVIRONMENT.
[[nodiscard]] std::wstring EnvironmentBlock(const std::vector<std::string>& variables);

// Why a program did not start, as a test's output says it: "cannot start PROGRAM: error N".
// ERROR_INTERNAL_ERROR is the system's own failure, not the program's nor the test's, and is
// reported as a TEST BED FAILURE: Wine gives it when the process ended while it was being made,
// before any of it ran.
[[nodiscard]] std::string NotStarted(const std::wstring& program, DWORD error);

// An exit code as a person reads it: decimal, or for a Windows status (a crash) hexadecimal with
// its name where known, such as "0xC0000409 STATUS_STACK_BUFFER_OVERRUN".
[[nodiscard]] std::string ExitCodeText(DWORD code);

// A process in a job of its own. The job ends the process, and everything it started, when the
// object goes.
struct JobProcess {
    winlib::UniqueObject job;
    winlib::UniqueObject process;
    winlib::UniqueObject thread;
    DWORD processId = 0;
    DWORD threadId = 0;
    DWORD error = ERROR_SUCCESS; // why it did not start

    explicit operator bool() const noexcept { return process.valid(); }
    // Lets a process started suspended run; false, with error set, if it cannot.
    [[nodiscard]] bool Resume();
    // How many processes of the job are running (or still ending).
    [[nodiscard]] std::size_t ProcessesRunning() const;
};

// Whether a process of the job may start a child outside it (CREATE_BREAKAWAY_FROM_JOB).
enum class Breakaway {
    Refused,
    // Only where jobs cannot nest, before Windows 8: there a test of the kit's runner, in the
    // runner's job, can put what it starts in no job of its own unless it leaves the runner's.
    WhereJobsCannotNest,
};

// What CreateProcessW takes, but for the command line, which is copied.
struct StartInfo {
    const wchar_t* application = nullptr;
    DWORD creationFlags = 0;
    // The handles the child inherits, and only these (PROC_THREAD_ATTRIBUTE_HANDLE_LIST); each
    // must be inheritable. None when empty.
    std::vector<HANDLE> inherited;
    void* environment = nullptr;
    const wchar_t* currentDirectory = nullptr;
    STARTUPINFOW* startup = nullptr; // a plain one when null
    Breakaway breakaway = Breakaway::Refused;
};

// Starts a command line suspended and puts it in a new job. Jobs nest from Windows 8; on Windows 7
// a process already in a job (the kit's runner puts every test in one) can join no other, so
// there the child breaks away from that job, which allows it there, into its own.
[[nodiscard]] JobProcess StartSuspendedInJob(const std::wstring& commandLine,
                                             const StartInfo& info = {});
// The same, and resumed.
[[nodiscard]] JobProcess StartInJob(const std::wstring& commandLine, const StartInfo& info = {});

// How one run of a program went.
struct Outcome {
    bool ran = false;      // false: it did not start, and output says why
    bool timedOut = false; // it was still running when its time was up, and was ended
    bool stopped = false;  // it was ended, or never started, for EndRunningJobs
    DWORD exitCode = 0;
    // The processes it started that were still running once it had ended, and were then ended.
    std::size_t leftRunning = 0;
    std::string output; // its standard output and error, as written
    double seconds = 0;
};

struct Run {
    std::wstring program;
    std::vector<std::wstring> arguments;
    std::vector<std::string> environment; // set on top of this process's
    std::wstring currentDirectory;        // this process's when empty
    DWORD milliseconds = 60000;           // the time limit
    // How long what it started and ended may take to be gone once it has ended itself, before
    // what is left counts as left running. Both are for a machine of this one's speed, and scaled
    // by the test bed's time factor (support/Wait.h).
    DWORD endingMilliseconds = 5000;
    Breakaway breakaway = Breakaway::Refused;
};

// Runs a program in a job of its own, with its output read from a pipe, until it ends or its time
// is up; then ends whatever is left in its job. Every wait has a limit.
[[nodiscard]] Outcome RunToEnd(const Run& run);

// Ends the jobs of every RunToEnd under way, and of every one that starts from then on: for
// Ctrl+C. Safe from any thread.
void EndRunningJobs() noexcept;

} // namespace child
