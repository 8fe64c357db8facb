#include "support/Wait.h"

bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds, DWORD interval) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (!condition()) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        Sleep(interval);
    }
    return true;
}
