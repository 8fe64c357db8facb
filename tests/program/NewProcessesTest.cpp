// The driver's hold on the processes a test sets off, through the real Win32 calls, with
// sleeper.exe beside this program.
#include <gtest/gtest.h>

#include "Program.h"
#include "support/Platform.h"
#include "support/Wait.h"

namespace {

child::JobProcess StartSleeper() {
    return child::StartInJob(child::Quoted(platform::Beside(L"sleeper.exe")) + L" 60000 0");
}

// A process the tests end is ended through the handle opened when it was found, never by its ID
// again: once it has ended, another process may have the ID (Wine gives a freed ID out again
// after some hundreds of process starts), and opening it by the ID would end that one.
TEST(NewProcessesTest, EndsTheProcessItFoundAndNoOtherWithItsId) {
    NewProcesses processes;
    child::JobProcess first = StartSleeper();
    ASSERT_TRUE(first) << "error " << first.error;
    const DWORD firstId = first.processId;
    // Other tests may start sleepers meanwhile: this one's is the one with its ID, while it runs.
    std::vector<NewProcesses::Process> found;
    ASSERT_TRUE(WaitUntil([&] {
        found = processes.Named(L"\\sleeper.exe");
        std::erase_if(found,
                      [&](const auto& process) { return GetProcessId(process.handle) != firstId; });
        return !found.empty();
    }));
    first = {}; // its job ends it, and this test's handles to it close
    ASSERT_EQ(WaitForSingleObject(found[0].handle, Scaled(10000)), WAIT_OBJECT_0);

    const child::JobProcess second = StartSleeper();
    ASSERT_TRUE(second) << "error " << second.error;
    AwaitEnd(found, true);
    EXPECT_EQ(WaitForSingleObject(second.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "a process started after the one found was ended"
        << (second.processId == firstId ? ", which had its ID" : "");
}

} // namespace
