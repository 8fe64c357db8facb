// Running a test's process as the runner does: in a job of its own, which owns exactly what the
// test started. Through the real Win32 calls, with runner_probe.exe and sleeper.exe beside this
// program.
#include "support/ChildProcess.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/Utf.h"
#include "winlib/UniqueHandle.h"

namespace {

std::wstring Beside(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    std::wstring folder(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

child::Outcome RunProbe(std::vector<std::wstring> arguments,
                        std::vector<std::string> environment = {}) {
    child::Run run;
    run.program = Beside(L"runner_probe.exe");
    run.arguments = std::move(arguments);
    run.environment = std::move(environment);
    run.milliseconds = 30000;
    return child::RunToEnd(run);
}

// The probe starts a sleeper in its job and one broken away from it, then exits at once. The
// first is ended with the test; the second, whose recorded parent is the test's process as well,
// is outside the job and is left alone: a process ID names a process only while it lives, and
// processes found by their parent's ID may be anybody's once it has ended.
TEST(ChildProcessTest, EndsWhatTheTestLeftInItsJobAndNothingElse) {
    const child::Outcome outcome = RunProbe({L"grandchildren"});
    ASSERT_TRUE(outcome.ran) << outcome.output;
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output;
    EXPECT_FALSE(outcome.timedOut);
    std::istringstream ids(outcome.output);
    DWORD inJob = 0;
    DWORD outside = 0;
    ASSERT_TRUE(ids >> inJob >> outside) << outcome.output;

    const winlib::UniqueObject left(OpenProcess(SYNCHRONIZE, FALSE, inJob));
    if (left) { // else already gone, and its ID free
        EXPECT_EQ(WaitForSingleObject(left.get(), 5000), WAIT_OBJECT_0)
            << "the grandchild in the job outlived its test";
    }
    const winlib::UniqueObject apart(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, outside));
    ASSERT_TRUE(apart.valid()) << "the process outside the job was ended";
    EXPECT_EQ(WaitForSingleObject(apart.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the process outside the job was ended";
    TerminateProcess(apart.get(), 0); // this test started it, through the probe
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
    EXPECT_NE(missing.output.find("cannot start"), std::string::npos) << missing.output;
}

} // namespace
