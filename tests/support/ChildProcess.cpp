#include "support/ChildProcess.h"

#include <versionhelpers.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "support/Utf.h"
#include "support/Wait.h"

namespace child {
namespace {

// Microsoft Learn, "Nested Jobs": from Windows 8 a process can be in more than one job.
bool JobsNest() {
    return IsWindows8OrGreater();
}

// Microsoft Learn, "JOBOBJECT_BASIC_LIMIT_INFORMATION": every process of the job ends when the
// last handle to it closes; an unhandled exception ends a process at once, as
// SetErrorMode(SEM_NOGPFAULTERRORBOX) would, with no dialog; and a child may be started outside
// it with CREATE_BREAKAWAY_FROM_JOB only where JOB_OBJECT_LIMIT_BREAKAWAY_OK is set ("Process
// Creation Flags": otherwise the request fails).
winlib::UniqueObject NewJob(Breakaway breakaway) {
    winlib::UniqueObject job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        return {};
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (breakaway == Breakaway::WhereJobsCannotNest && !JobsNest()) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    }
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
        return {};
    }
    return job;
}

// The jobs of the runs under way, for Ctrl+C, and whether it came.
std::mutex runningLock;
std::set<HANDLE> running;
bool stopping = false;

// A job on the list while it lives.
class RunningJob {
public:
    explicit RunningJob(HANDLE job) : job_(job) {
        const std::lock_guard<std::mutex> guard(runningLock);
        running.insert(job_);
    }
    ~RunningJob() {
        const std::lock_guard<std::mutex> guard(runningLock);
        running.erase(job_);
    }
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;

    [[nodiscard]] static bool Stopping() {
        const std::lock_guard<std::mutex> guard(runningLock);
        return stopping;
    }

private:
    HANDLE job_;
};

// The attribute list that has a child inherit exactly the handles given (Microsoft Learn,
// "UpdateProcThreadAttribute", PROC_THREAD_ATTRIBUTE_HANDLE_LIST).
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        // The list may not name a handle twice.
        std::sort(handles_.begin(), handles_.end());
        handles_.erase(std::unique(handles_.begin(), handles_.end()), handles_.end());
        if (handles_.empty()) {
            return;
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            error_ = GetLastError();
            return;
        }
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            error_ = GetLastError();
        }
    }
    ~InheritedHandles() {
        if (list_ != nullptr) {
            DeleteProcThreadAttributeList(list_);
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    [[nodiscard]] bool Any() const { return !handles_.empty(); }
    [[nodiscard]] DWORD Error() const { return error_; }
    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST List() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<BYTE> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    DWORD error_ = ERROR_SUCCESS;
};

// A pipe read to its end on a thread of its own, so that a child never waits on a full pipe. The
// thread shares this with the run: if something outside the job keeps the pipe open, the run
// leaves the thread behind, and this lives as long as it does.
struct PipeReader {
    winlib::UniqueFile pipe;
    std::mutex lock;
    std::string text;

    static DWORD WINAPI Read(void* parameter) noexcept {
        const std::unique_ptr<std::shared_ptr<PipeReader>> shared(
            static_cast<std::shared_ptr<PipeReader>*>(parameter));
        PipeReader& reader = **shared;
        char chunk[4096];
        DWORD read = 0;
        bool keeping = true;
        while (ReadFile(reader.pipe.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) {
            if (!keeping) {
                continue; // the rest is still read, so that the child never waits
            }
            try {
                const std::lock_guard<std::mutex> guard(reader.lock);
                reader.text.append(chunk, read);
            } catch (...) {
                keeping = false;
            }
        }
        return 0;
    }

    std::string Text() {
        const std::lock_guard<std::mutex> guard(lock);
        return text;
    }
};

// Waits for the reader to reach the end of its pipe. Once every process of the job has ended, the
// pipe ends, unless a process outside the job holds it: then the read is cancelled, again and
// again, since a cancel finds nothing to cancel while the thread is between two reads (Microsoft
// Learn, "CancelSynchronousIo": ERROR_NOT_FOUND). False if the thread did not end.
bool AwaitReader(HANDLE thread) {
    const auto ended = [thread](DWORD milliseconds) {
        return WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    };
    return ended(Scaled(5000)) || WaitUntil(
                                      [&] {
                                          CancelSynchronousIo(thread);
                                          return ended(100);
                                      },
                                      5000, 0);
}

std::string ErrorText(const char* what, DWORD error) {
    return std::string(what) + ": error " + std::to_string(error);
}

} // namespace

std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // N backslashes before a quote become 2N + 1, the last escaping the quote; elsewhere
        // backslashes are taken literally.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Before the closing quote they are doubled, so that it stays a closing quote.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring line = Quoted(program);
    for (const std::wstring& argument : arguments) {
        line += L" " + Quoted(argument);
    }
    return line;
}

std::wstring EnvironmentBlock(const std::vector<std::string>& variables) {
    // Names compare without case, as Windows compares them.
    const auto lessIgnoringCase = [](const std::wstring& a, const std::wstring& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    };
    std::map<std::wstring, std::wstring, decltype(lessIgnoringCase)> values(lessIgnoringCase);
    if (wchar_t* const block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            const std::size_t equals = text.find(L'=', 1); // "=C:" entries start with '='
            if (equals != std::wstring::npos) {
                values[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& variable : variables) {
        const std::wstring text = Utf16(variable);
        const std::size_t equals = text.find(L'=');
        values[text.substr(0, equals)] =
            equals == std::wstring::npos ? std::wstring() : text.substr(equals + 1);
    }
    std::wstring block;
    for (const auto& [name, value] : values) {
        block += name + L"=" + value + L'\0';
    }
    return block + L'\0';
}

std::string NotStarted(const std::wstring& program, DWORD error) {
    const std::string why = ErrorText(("cannot start " + Utf8(program)).c_str(), error);
    // Wine's NtCreateUserProcess: STATUS_INTERNAL_ERROR where the new process never reported
    // its start to the Wine server and left no exit code. Under Debian's Wine, a randomised
    // address space can end it so; wine-run turns randomisation off, and its header says why.
    return error == ERROR_INTERNAL_ERROR
               ? "TEST BED FAILURE: " + why +
                     " (ERROR_INTERNAL_ERROR: the process ended while the system made it, before "
                     "any of it ran)"
               : why;
}

std::string ExitCodeText(DWORD code) {
    // Microsoft Learn, "NTSTATUS Values": the statuses a crashed test program ends with.
    static const std::pair<DWORD, const char*> names[] = {
        {0xC0000005, "STATUS_ACCESS_VIOLATION"},
        {0xC000001D, "STATUS_ILLEGAL_INSTRUCTION"},
        {0xC0000094, "STATUS_INTEGER_DIVIDE_BY_ZERO"},
        {0xC00000FD, "STATUS_STACK_OVERFLOW"},
        {0xC0000135, "STATUS_DLL_NOT_FOUND"},
        {0xC0000139, "STATUS_ENTRYPOINT_NOT_FOUND"},
        {0xC0000142, "STATUS_DLL_INIT_FAILED"},
        {0xC000013A, "STATUS_CONTROL_C_EXIT"},
        {0xC0000374, "STATUS_HEAP_CORRUPTION"},
        {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
        {0xC0000417, "STATUS_INVALID_CRUNTIME_PARAMETER"},
        {0x80000003, "STATUS_BREAKPOINT"},
        {STILL_ACTIVE, "STILL_ACTIVE"},
    };
    const auto* found = std::find_if(std::begin(names), std::end(names),
                                     [code](const auto& name) { return name.first == code; });
    if (found == std::end(names) && code < 0x80000000) {
        return std::to_string(code);
    }
    char text[48];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(code));
    return found == std::end(names) ? text : std::string(text) + " " + found->second;
}

bool JobProcess::Resume() {
    if (ResumeThread(thread.get()) != static_cast<DWORD>(-1)) {
        return true;
    }
    error = GetLastError();
    TerminateJobObject(job.get(), 1);
    return false;
}

std::size_t JobProcess::ProcessesRunning() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting,
                                   sizeof(accounting), nullptr)) {
        return 0;
    }
    return accounting.ActiveProcesses;
}

JobProcess StartSuspendedInJob(const std::wstring& commandLine, const StartInfo& info) {
    JobProcess started;
    started.job = NewJob(info.breakaway);
    if (!started.job) {
        started.error = GetLastError();
        return started;
    }
    const InheritedHandles inherited(info.inherited);
    if (inherited.Error() != ERROR_SUCCESS) {
        started.error = inherited.Error();
        return started;
    }
    STARTUPINFOEXW startup{};
    if (info.startup != nullptr) {
        startup.StartupInfo = *info.startup;
    }
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = inherited.List();
    const DWORD flags = info.creationFlags | CREATE_SUSPENDED |
                        (inherited.Any() ? EXTENDED_STARTUPINFO_PRESENT : 0);
    for (const DWORD breakaway : {DWORD{0}, DWORD{CREATE_BREAKAWAY_FROM_JOB}}) {
        std::wstring line = commandLine; // CreateProcessW may write into it
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(info.application, line.data(), nullptr, nullptr, inherited.Any(),
                            flags | breakaway, info.environment, info.currentDirectory,
                            &startup.StartupInfo, &process)) {
            started.error = GetLastError();
            return started;
        }
        winlib::UniqueObject handle(process.hProcess);
        winlib::UniqueObject thread(process.hThread);
        if (AssignProcessToJobObject(started.job.get(), handle.get())) {
            started.process = std::move(handle);
            started.thread = std::move(thread);
            started.processId = process.dwProcessId;
            started.threadId = process.dwThreadId;
            started.error = ERROR_SUCCESS;
            return started;
        }
        // Microsoft Learn, "AssignProcessToJobObject": before Windows 8 a process in a job
        // cannot join another. It never ran: end it, and start it once more outside the job
        // this process is in.
        started.error = GetLastError();
        TerminateProcess(handle.get(), 1);
        WaitForSingleObject(handle.get(), Scaled(5000));
        BOOL inJob = FALSE;
        if (JobsNest() || !IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) || !inJob) {
            return started;
        }
    }
    return started;
}

JobProcess StartInJob(const std::wstring& commandLine, const StartInfo& info) {
    JobProcess started = StartSuspendedInJob(commandLine, info);
    if (started && !started.Resume()) {
        started.process.reset();
    }
    return started;
}

Outcome RunToEnd(const Run& run) {
    Outcome outcome;
    // Neither end of the pipe is inheritable: the child is handed its end alone, below.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        outcome.output = ErrorText("cannot make a pipe", GetLastError());
        return outcome;
    }
    auto reader = std::make_shared<PipeReader>();
    reader->pipe.reset(readEnd);
    winlib::UniqueFile writing(writeEnd);
    const winlib::UniqueFile nothing(CreateFileW(L"NUL", GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
    for (const HANDLE handed : {writing.get(), nothing.get()}) {
        if (!SetHandleInformation(handed, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            outcome.output = ErrorText("cannot hand the child its output", GetLastError());
            return outcome;
        }
    }

    std::wstring environment = EnvironmentBlock(run.environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = writing.get();
    startup.hStdError = writing.get();
    StartInfo info;
    info.application = run.program.c_str();
    info.creationFlags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP;
    info.inherited = {nothing.get(), writing.get()};
    info.environment = environment.data();
    info.currentDirectory = run.currentDirectory.empty() ? nullptr : run.currentDirectory.c_str();
    info.startup = &startup;
    info.breakaway = run.breakaway;
    const auto start = std::chrono::steady_clock::now();
    JobProcess child = StartSuspendedInJob(CommandLine(run.program, run.arguments), info);
    if (!child) {
        outcome.output = NotStarted(run.program, child.error);
        return outcome;
    }
    // On the list before it runs: a Ctrl+C from now on ends it, and one before keeps it from
    // running.
    const RunningJob registered(child.job.get());
    if (RunningJob::Stopping()) {
        TerminateJobObject(child.job.get(), STATUS_CONTROL_C_EXIT);
        outcome.stopped = true;
        outcome.output = "not started: the run was stopped";
        return outcome;
    }
    if (!child.Resume()) {
        outcome.output = NotStarted(run.program, child.error);
        return outcome;
    }
    outcome.ran = true;
    writing.reset(); // the pipe ends when the child's copies of it close

    auto* shared = new std::shared_ptr<PipeReader>(reader);
    const winlib::UniqueObject readerThread(
        CreateThread(nullptr, 0, PipeReader::Read, shared, 0, nullptr));
    if (!readerThread) {
        // Nothing would empty the pipe, and the child would stall on it.
        delete shared;
        const DWORD error = GetLastError();
        TerminateJobObject(child.job.get(), 1);
        outcome.ran = false;
        outcome.output = ErrorText("cannot read the output", error);
        return outcome;
    }
    outcome.timedOut =
        WaitForSingleObject(child.process.get(), Scaled(run.milliseconds)) != WAIT_OBJECT_0;
    if (!outcome.timedOut) {
        // What it started and ended itself may still be on its way out; what is left after that
        // was left running, which fails a test under CTest too (it waits for the output's end).
        WaitUntil([&] { return child.ProcessesRunning() == 0; }, run.endingMilliseconds, 10);
        outcome.leftRunning = child.ProcessesRunning();
    }
    // Whatever it started and left running ends with it, as CTest's run of it ends.
    TerminateJobObject(child.job.get(), 1);
    WaitForSingleObject(child.process.get(), Scaled(10000));
    if (!GetExitCodeProcess(child.process.get(), &outcome.exitCode)) {
        outcome.exitCode = STILL_ACTIVE; // unknown, so not a pass
    }
    outcome.stopped = RunningJob::Stopping();
    const bool whole = AwaitReader(readerThread.get());
    outcome.output = reader->Text();
    if (!whole) {
        outcome.output += "\n[the rest of the output was not read: a process outside the "
                          "job holds its pipe]\n";
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

void EndRunningJobs() noexcept {
    try {
        const std::lock_guard<std::mutex> guard(runningLock);
        stopping = true;
        for (HANDLE job : running) {
            TerminateJobObject(job, STATUS_CONTROL_C_EXIT);
        }
    } catch (...) {
        // The lock could not be taken: each run still ends at its time limit.
    }
}

} // namespace child
