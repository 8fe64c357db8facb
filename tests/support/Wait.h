#pragma once

#include <windows.h>

#include <functional>

// Polls until the condition holds; false when it never did within the time. A wait that must end
// early (on Ctrl+C, say) says so in its condition. The pause between polls starts at 2 ms and
// doubles up to 32 ms: a condition about another process (its windows, its files) costs a round
// trip to the Wine server each time, and under emulation a steady 2 ms poll took as much of the
// processor as the program it waited for.
bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds = 30000);
// The same, polling every interval milliseconds, for a condition that samples at a steady rate.
bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds, DWORD interval);
