// Running a test's process as the runner does: in a job of its own, which owns exactly what the
// test started. Through the real Win32 calls, with runner_probe.exe and sleeper.exe beside this
// program.
#include "support/ChildProcess.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/Platform.h"
#include "support/Utf.h"
#include "winlib/UniqueHandle.h"

namespace {

using platform::Beside;

child::Outcome RunProbe(std::vector<std::wstring> arguments,
                        std::vector<std::string> environment = {}) {
    child::Run run;
    run.program = Beside(L"runner_probe.exe");
    run.arguments = std::move(arguments);
    run.environment = std::move(environment);
    run.milliseconds = 30000;
    return child::RunToEnd(run);
}

// The probe starts a sleeper in its job, asks to start a second one outside it, which the job
// refuses, and starts it in the job instead; then it exits at once, leaving both running. Both
// are ended with the test, which fails for them. The test holds handles to both, opened while
// they ran: a process ID names a process only while it lives.
TEST(ChildProcessTest, NothingTheTestStartsLeavesItsJobAndWhatItLeftFailsIt) {
    const child::Outcome outcome =
        RunProbe({L"grandchildren", std::to_wstring(GetCurrentProcessId())});
    ASSERT_TRUE(outcome.ran) << outcome.output;
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output;
    EXPECT_FALSE(outcome.timedOut);
    std::istringstream said(outcome.output);
    std::string breakaway;
    unsigned long long inJob = 0;
    unsigned long long brokeAway = 0;
    ASSERT_TRUE(said >> breakaway >> inJob >> brokeAway) << outcome.output;
    const winlib::UniqueObject first(reinterpret_cast<HANDLE>(inJob));
    const winlib::UniqueObject second(reinterpret_cast<HANDLE>(brokeAway));
    ASSERT_TRUE(first && second) << outcome.output;

    EXPECT_EQ(breakaway, "refused") << "a process of the test's job left it";
    EXPECT_EQ(outcome.leftRunning, 2u) << "the processes it left running";
    EXPECT_EQ(WaitForSingleObject(first.get(), 5000), WAIT_OBJECT_0)
        << "the grandchild in the job outlived its test";
    EXPECT_EQ(WaitForSingleObject(second.get(), 5000), WAIT_OBJECT_0)
        << "the grandchild that asked to break away outlived its test";
    TerminateProcess(second.get(), 0); // this test started it, through the probe
}

TEST(ChildProcessTest, ATestPastItsTimeIsEndedAndSaidToHaveTimedOut) {
    child::Run run;
    run.program = Beside(L"sleeper.exe");
    run.arguments = {L"60000", L"0"};
    run.milliseconds = 500;
    const child::Outcome outcome = child::RunToEnd(run);
    EXPECT_TRUE(outcome.ran);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_NE(outcome.exitCode, 0u) << "a test that was ended passed";
}

TEST(ChildProcessTest, ExitCodeOutputAndEnvironmentReachTheRunner) {
    child::Run run;
    run.program = Beside(L"sleeper.exe");
    run.arguments = {L"0", L"7"};
    EXPECT_EQ(child::RunToEnd(run).exitCode, 7u);

    const std::string value = "\xE4\xB8\xAD\xE6\x96\x87 and \"quotes\""; // 中文
    const child::Outcome outcome =
        RunProbe({L"environment", L"TAVRIMO_RUNNER_TEST"}, {"TAVRIMO_RUNNER_TEST=" + value});
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(outcome.output, value);

    run.program = Beside(L"no such program.exe");
    const child::Outcome missing = child::RunToEnd(run);
    EXPECT_FALSE(missing.ran);
    EXPECT_EQ(missing.output, child::NotStarted(run.program, ERROR_FILE_NOT_FOUND));
}

// A start that failed for the program's sake names the program and the error; one that failed
// for the system's says it is the test bed's failure, not the test's.
TEST(ChildProcessTest, AStartTheSystemFailedIsATestBedFailure) {
    EXPECT_EQ(child::NotStarted(L"x.exe", ERROR_FILE_NOT_FOUND), "cannot start x.exe: error 2");
    const std::string internal = child::NotStarted(L"x.exe", ERROR_INTERNAL_ERROR);
    EXPECT_EQ(internal.rfind("TEST BED FAILURE: cannot start x.exe: error 1359", 0), 0u)
        << internal;
}

} // namespace
