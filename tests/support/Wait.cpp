#include "support/Wait.h"

#include <algorithm>
#include <cwchar>

namespace {

bool Poll(const std::function<bool()>& condition, DWORD milliseconds, DWORD firstPause,
          DWORD longestPause) {
    const ULONGLONG deadline = GetTickCount64() + Scaled(milliseconds);
    DWORD pause = firstPause;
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

DWORD TimeScale() noexcept {
    wchar_t value[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"TAVRIMO_TIME_SCALE", value, std::size(value));
    const long scale =
        length > 0 && length < std::size(value) ? std::wcstol(value, nullptr, 10) : 1;
    return static_cast<DWORD>(std::clamp(scale, 1L, 100L));
}

DWORD Scaled(DWORD milliseconds) noexcept {
    return milliseconds == INFINITE ? INFINITE : milliseconds * TimeScale();
}

bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    return Poll(condition, milliseconds, 2, 32);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds, DWORD interval) {
    return Poll(condition, milliseconds, interval, interval);
}
