#pragma once

// While an error box is up, it holds the whole program: no other window of the thread takes
// input, the user's clicks and activations of a held window bring the box to the front, and once
// the box is dismissed the keyboard goes back where the user was. One object owns that state;
// the application shows its boxes through it, and a held form asks it.
#include <windows.h>

#include <utility>
#include <vector>

#include "winlib/UniqueHandle.h"

namespace winlib {

// What the hold asks of Windows that a test replaces: showing the box, and bringing windows to the
// user. Win32BoxWindows calls Windows; the tests put a stand-in behind the same operations.
class BoxWindows {
public:
    virtual ~BoxWindows() = default;
    // Shows a message box and returns once it is dismissed ("MessageBoxW function").
    virtual int ShowBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) = 0;
    // Brings a window to the front; false where Windows refused it ("SetForegroundWindow
    // function": not while the user works with another program).
    [[nodiscard]] virtual bool BringToFront(HWND window) = 0;
    // Flashes a window's caption and taskbar button a few times, as Windows does for a program
    // that may not take the front ("FlashWindowEx function").
    virtual void Flash(HWND window) = 0;
};

class Win32BoxWindows final : public BoxWindows {
public:
    int ShowBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) override;
    bool BringToFront(HWND window) override;
    void Flash(HWND window) override;
};

class ErrorBoxHold {
public:
    explicit ErrorBoxHold(BoxWindows& windows) noexcept : windows_(&windows) {}
    ~ErrorBoxHold();
    ErrorBoxHold(const ErrorBoxHold&) = delete;
    ErrorBoxHold& operator=(const ErrorBoxHold&) = delete;

    // The operations the boxes are shown and brought forward with, from now on; returns those it
    // used before.
    BoxWindows& Use(BoxWindows& windows) noexcept { return *std::exchange(windows_, &windows); }

    // Shows a box owned by owner while no other window of this thread takes input, and returns
    // its result once it is dismissed. An owner that is never shown (the application's hidden
    // window, when none of the program's windows was active) is first placed at the centre of
    // form's monitor, where the box then opens. The windows the box held are enabled again before
    // it is destroyed, as "EnableWindow function" asks, and, where the box was in front then, the
    // user is handed back to the box still up, or else to form: Windows itself would activate
    // the next window in its order, which a hidden owner is not in ("Window Features").
    int Show(HWND owner, HWND form, const wchar_t* text, const wchar_t* caption,
             UINT flags) noexcept;

    // Whether a box is up.
    [[nodiscard]] bool IsUp() const noexcept { return innermost_ != nullptr; }

    // Asked by a window held while a box is up, when the user activates or clicks it: brings the
    // box to answer first to the front, the last box of a box that shows another. Where Windows
    // refuses, flashes the held window, which has the taskbar button. True when the box came to
    // the front; false where none is up or it could not come.
    bool BringBoxToFront(HWND held) noexcept;

private:
    // One box up, and what it holds. A box shown while another is up (owned by that box) is the
    // inner one.
    struct Level {
        HWND owner;
        HWND form;
        Level* outer;
        HWND box = nullptr;     // the first enabled top-level window made for the owner
        bool seenGoing = false; // about to be hidden or destroyed
        bool inFrontAtTheEnd = false;
        bool givenBack = false;
        std::vector<HWND> disabled; // what this level disabled, and gives back
    };

    void DisableOthers(Level& level) noexcept;
    static void GiveBack(Level& level) noexcept;
    void HandBack(const Level& level) noexcept;
    // The box of a level, or the last active popup that box owns (a box the box showed).
    [[nodiscard]] static HWND BoxToAnswer(const Level& level) noexcept;
    // The box is going: whether it is in front, and the windows it held enabled again.
    static void Going(Level& level) noexcept;
    // See the box made and destroyed ("CBTProc function"), and hidden ("CallWndProc function").
    static LRESULT CALLBACK WatchWindows(int code, WPARAM wParam, LPARAM lParam) noexcept;
    static LRESULT CALLBACK WatchMessages(int code, WPARAM wParam, LPARAM lParam) noexcept;

    BoxWindows* windows_;
    Level* innermost_ = nullptr;
    UniqueHook watchWindows_; // both while a box is up
    UniqueHook watchMessages_;
};

} // namespace winlib
