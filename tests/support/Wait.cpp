/*
 * Tests a condition between sleeps until it holds or time runs out; both forms of WaitUntil share
 * one loop.
 */
#include "support/Wait.h"

#include <algorithm>

namespace {

bool Poll(const std::function<bool()>& condition, DWORD milliseconds, DWORD firstPause,
          DWORD longestPause) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    DWORD pause = firstPause;
    // The condition comes before the clock, so it is tested at least once, and again after the
    // last sleep.
    while (!condition()) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        Sleep(pause);
        pause = std::min(pause * 2, longestPause);
    }
    return true;
}

} // namespace

bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    return Poll(condition, milliseconds, 2, 32);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds, DWORD interval) {
    return Poll(condition, milliseconds, interval, interval);
}
