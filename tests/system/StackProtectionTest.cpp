// The stack protection of a program built as Tavrimo is, shown by a probe built the same way
// (stack_probe.exe, beside this test): its guard is unpredictable, and an overflow of a local
// array ends the process before the function can return through it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/Platform.h"
#include "winlib/UniqueHandle.h"

namespace {

struct ProbeRun {
    DWORD exitCode = 0;
    std::string output;
};

// Runs the probe with the argument given and takes what it prints, once it has ended.
ProbeRun RunProbe(const std::wstring& argument) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, length);
    folder.erase(folder.find_last_of(L'\\') + 1);

    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    winlib::UniqueFile reading;
    winlib::UniqueFile writing;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ProbeRun run;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        ADD_FAILURE() << "no pipe: error " << GetLastError();
        return run;
    }
    reading.reset(readEnd);
    writing.reset(writeEnd);
    SetHandleInformation(reading.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writing.get();
    startup.hStdError = writing.get();
    startup.hStdInput = nullptr;
    std::wstring commandLine = L"\"" + folder + L"stack_probe.exe\" " + argument;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &started)) {
        ADD_FAILURE() << "cannot start the probe: error " << GetLastError();
        return run;
    }
    const winlib::UniqueFile process(started.hProcess);
    const winlib::UniqueFile thread(started.hThread);
    writing.reset(); // the pipe ends when the probe's copy of it closes
    char chunk[256];
    DWORD read = 0;
    while (ReadFile(reading.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) {
        run.output.append(chunk, read);
    }
    EXPECT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(process.get(), &run.exitCode));
    return run;
}

TEST(StackProtectionTest, TheGuardDiffersFromRunToRunAndIsNeverZero) {
    const ProbeRun first = RunProbe(L"");
    const ProbeRun second = RunProbe(L"");
    ASSERT_EQ(first.exitCode, 0u) << first.output;
    ASSERT_EQ(second.exitCode, 0u) << second.output;
    const unsigned long long guard = std::stoull(first.output, nullptr, 16);
    EXPECT_NE(guard, 0u) << "the guard was never seeded";
    EXPECT_NE(first.output, second.output) << "the same guard twice: " << first.output;
}

TEST(StackProtectionTest, AnOverflowEndsTheProcessBeforeTheFunctionReturns) {
    const ProbeRun run = RunProbe(L"overflow");
    EXPECT_EQ(run.output.find("returned"), std::string::npos) << "the function returned";
    // Windows ends the process with STATUS_STACK_BUFFER_OVERRUN, through its fail-fast interrupt
    // or without it. 32-bit Wine says that it has the interrupt but does not handle it: there the
    // process ends as an access violation at it.
    const DWORD expected = platform::UnderWine() && sizeof(void*) == 4
                               ? static_cast<DWORD>(STATUS_ACCESS_VIOLATION)
                               : static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN);
    EXPECT_EQ(run.exitCode, expected) << "exit code " << std::hex << run.exitCode;
}

} // namespace
