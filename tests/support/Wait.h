#pragma once

#include <windows.h>

#include <functional>

// Polls until the condition holds, every interval milliseconds; false when it never did within
// the time. A wait that must end early (on Ctrl+C, say) says so in its condition.
bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds = 30000,
               DWORD interval = 2);
