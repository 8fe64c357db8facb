// The stack protection of a program built as Tavrimo is, shown by a probe built the same way
// (stack_probe.exe, beside this test): its guard is unpredictable, and an overflow of a local
// array ends the process before the function can return through it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/ChildProcess.h"

namespace {

struct ProbeRun {
    DWORD exitCode = 0;
    std::string output;
};

// Runs the probe with the argument given and takes what it prints, once it has ended; a probe
// that does not end (held by a crash dialog, say) is ended at its time limit and fails the test.
ProbeRun RunProbe(const std::wstring& argument) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, length);
    folder.erase(folder.find_last_of(L'\\') + 1);
    child::Run run;
    run.program = folder + L"stack_probe.exe";
    if (!argument.empty()) {
        run.arguments = {argument};
    }
    run.milliseconds = 30000;
    const child::Outcome outcome = child::RunToEnd(run);
    EXPECT_TRUE(outcome.ran) << outcome.output;
    EXPECT_FALSE(outcome.timedOut) << "the probe did not end";
    return {outcome.exitCode, outcome.output};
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
    // or, before Windows 8, without it. A platform that says it has the interrupt but does not
    // handle it (32-bit Wine 8) ends a process that raises it as an access violation: asked of
    // the probe, which raises it alone.
    const ProbeRun interrupt = RunProbe(L"interrupt");
    const DWORD expected = interrupt.exitCode == static_cast<DWORD>(STATUS_ACCESS_VIOLATION)
                               ? static_cast<DWORD>(STATUS_ACCESS_VIOLATION)
                               : static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN);
    EXPECT_EQ(run.exitCode, expected) << "exit code " << std::hex << run.exitCode
                                      << ", the interrupt alone " << interrupt.exitCode;
}

} // namespace
