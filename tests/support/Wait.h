#pragma once

#include <windows.h>

#include <functional>

// Every time limit of the tests is for a machine of this one's speed. On a slower one (an emulated
// machine, or one busy with other work) the test bed says how many times longer things take, in
// TAVRIMO_TIME_SCALE, which CTest and the kit's runner give every test; every wait that such a
// machine can exceed is multiplied by it.

// The test bed's time factor: TAVRIMO_TIME_SCALE, 1 where it is not set.
[[nodiscard]] DWORD TimeScale() noexcept;
// A time limit in milliseconds for a machine of this one's speed, for the machine the test runs on.
[[nodiscard]] DWORD Scaled(DWORD milliseconds) noexcept;

// Polls until the condition holds; false when it never did within the time, which is scaled. A
// wait that must end early (on Ctrl+C, say) says so in its condition. The pause between polls
// starts at 2 ms and doubles up to 32 ms: a condition about another process (its windows, its
// files) costs a round trip to the Wine server each time, and under emulation a steady 2 ms poll
// took as much of the processor as the program it waited for.
bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds = 30000);
// The same, polling every interval milliseconds, for a condition that samples at a steady rate.
bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds, DWORD interval);
