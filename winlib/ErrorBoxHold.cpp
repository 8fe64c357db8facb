#include "winlib/ErrorBoxHold.h"

namespace winlib {
namespace {

// The hold whose hook runs on this thread, the user interface's only one.
ErrorBoxHold* watching = nullptr;

struct Disabling {
    HWND owner;
    std::vector<HWND>* disabled;
};

BOOL CALLBACK DisableWindow(HWND window, LPARAM context) noexcept {
    auto& disabling = *reinterpret_cast<Disabling*>(context);
    // The owner stays the box's to disable and enable again ("MessageBox function").
    if (window == disabling.owner || !IsWindowVisible(window) || !IsWindowEnabled(window)) {
        return TRUE;
    }
    try {
        disabling.disabled->push_back(window); // kept first: a window is never left disabled
    } catch (...) {
        return FALSE; // no memory to keep it: the others stay as they are
    }
    EnableWindow(window, FALSE);
    return TRUE;
}

// The centre of the work area of the monitor a window is on ("MonitorFromWindow function",
// "GetMonitorInfoW function").
POINT CentreOfMonitorOf(HWND window) noexcept {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    return {work.left + (work.right - work.left) / 2, work.top + (work.bottom - work.top) / 2};
}

} // namespace

int Win32BoxWindows::ShowBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    return MessageBoxW(owner, text, caption, flags);
}

bool Win32BoxWindows::BringToFront(HWND window) {
    return SetForegroundWindow(window) != FALSE;
}

void Win32BoxWindows::Flash(HWND window) {
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = window;
    flash.dwFlags = FLASHW_ALL;
    flash.uCount = 3; // as Windows flashes a box whose owner is clicked
    FlashWindowEx(&flash);
}

ErrorBoxHold::~ErrorBoxHold() {
    if (watching == this) {
        watching = nullptr;
    }
}

int ErrorBoxHold::Show(HWND owner, HWND form, const wchar_t* text, const wchar_t* caption,
                       UINT flags) noexcept {
    Level level{owner, form, innermost_, nullptr, false, false, false, {}};
    DisableOthers(level);
    if (!IsWindowVisible(owner) && form != nullptr) {
        const POINT centre = CentreOfMonitorOf(form);
        SetWindowPos(owner, nullptr, centre.x, centre.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    innermost_ = &level;
    if (!watchWindows_) {
        watchWindows_.reset(SetWindowsHookExW(WH_CBT, WatchWindows, nullptr, GetCurrentThreadId()));
        watchMessages_.reset(
            SetWindowsHookExW(WH_CALLWNDPROC, WatchMessages, nullptr, GetCurrentThreadId()));
        watching = this;
    }
    int result = 0;
    try {
        result = windows_->ShowBox(owner, text, caption, flags);
    } catch (...) {
        // A stand-in's failure: the box is gone all the same.
    }
    innermost_ = level.outer;
    if (innermost_ == nullptr) {
        watchWindows_.reset();
        watchMessages_.reset();
        watching = nullptr;
    }
    if (!level.seenGoing) {
        // The box was not seen going (no hooks): it was in front if the front is still this
        // thread's, or no one's.
        const HWND front = GetForegroundWindow();
        level.inFrontAtTheEnd =
            front == nullptr || GetWindowThreadProcessId(front, nullptr) == GetCurrentThreadId();
    }
    GiveBack(level);
    if (level.inFrontAtTheEnd) {
        HandBack(level);
    }
    return result;
}

void ErrorBoxHold::DisableOthers(Level& level) noexcept {
    Disabling disabling{level.owner, &level.disabled};
    EnumThreadWindows(GetCurrentThreadId(), DisableWindow, reinterpret_cast<LPARAM>(&disabling));
}

void ErrorBoxHold::GiveBack(Level& level) noexcept {
    if (level.givenBack) {
        return;
    }
    level.givenBack = true;
    for (const HWND window : level.disabled) {
        EnableWindow(window, TRUE);
    }
}

void ErrorBoxHold::HandBack(const Level& level) noexcept {
    try {
        if (innermost_ != nullptr) {
            if (const HWND box = BoxToAnswer(*innermost_)) {
                (void)windows_->BringToFront(box);
            }
        } else if (level.form != nullptr && IsWindowVisible(level.form) &&
                   IsWindowEnabled(level.form)) {
            // The process has just had the user's input, which lets it take the front.
            (void)windows_->BringToFront(level.form);
        }
    } catch (...) {
        // A stand-in's failure: nothing handed back.
    }
}

HWND ErrorBoxHold::BoxToAnswer(const Level& level) noexcept {
    if (level.box == nullptr || !IsWindow(level.box)) {
        return nullptr;
    }
    // "GetLastActivePopup function": the box itself where it shows no other.
    const HWND popup = GetLastActivePopup(level.box);
    return popup != nullptr && IsWindowVisible(popup) && IsWindowEnabled(popup) ? popup : level.box;
}

bool ErrorBoxHold::BringBoxToFront(HWND held) noexcept {
    const HWND box = innermost_ != nullptr ? BoxToAnswer(*innermost_) : nullptr;
    if (box == nullptr) {
        return false;
    }
    try {
        if (windows_->BringToFront(box)) {
            return true;
        }
        windows_->Flash(held);
    } catch (...) {
        // A stand-in's failure: the box stays where it is.
    }
    return false;
}

LRESULT CALLBACK ErrorBoxHold::WatchWindows(int code, WPARAM wParam, LPARAM lParam) noexcept {
    Level* const level = watching != nullptr ? watching->innermost_ : nullptr;
    const auto window = reinterpret_cast<HWND>(wParam);
    if (level != nullptr && code == HCBT_CREATEWND && level->box == nullptr) {
        // The box is the first top-level window made for the owner that can take input: the
        // input method's windows are made disabled.
        const CREATESTRUCTW& made = *reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
        if ((made.style & (WS_CHILD | WS_DISABLED)) == 0 && made.hwndParent == level->owner) {
            level->box = window;
        }
    } else if (level != nullptr && code == HCBT_DESTROYWND && window == level->box) {
        Going(*level);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ErrorBoxHold::WatchMessages(int code, WPARAM wParam, LPARAM lParam) noexcept {
    Level* const level = watching != nullptr ? watching->innermost_ : nullptr;
    const auto& sent = *reinterpret_cast<const CWPSTRUCT*>(lParam);
    // A box is hidden before it is destroyed, by EndDialog or DestroyWindow, and the activation
    // leaves it then: whether it was in front is seen as it is about to be hidden.
    if (level != nullptr && code == HC_ACTION && sent.hwnd == level->box &&
        sent.message == WM_WINDOWPOSCHANGING &&
        (reinterpret_cast<const WINDOWPOS*>(sent.lParam)->flags & SWP_HIDEWINDOW) != 0) {
        Going(*level);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void ErrorBoxHold::Going(Level& level) noexcept {
    if (!level.seenGoing) {
        level.seenGoing = true;
        level.inFrontAtTheEnd = GetForegroundWindow() == level.box;
    }
    GiveBack(level);
}

} // namespace winlib
