#pragma once

// How Windows scales the program's windows, asked of the Windows it runs on: how a window is
// scaled when its monitor's scale changes, the dpi it is at, and its frame and icons there. What
// Windows added for this after Windows 7 is looked up once as the program starts and never
// imported: Windows 7's loader would refuse to start a program that imports a function it lacks.
// Where a function is missing, that Windows has no such scaling, and the answers are the
// system's: its dpi stands for every window's, and frames and icons have the system's sizes.
#include <windows.h>

#include "winlib/UniqueHandle.h"

namespace winlib {

// How Windows scales a window when it moves to a monitor of another scale.
enum class Scaling {
    Stretched,    // unaware or system-aware: Windows stretches the bitmap of the window
    PerMonitorV1, // the window lays itself out; its frame scales only on request (Windows 10 1607)
    PerMonitorV2, // the window lays itself out, and Windows scales its frame (Windows 10 1703)
};

[[nodiscard]] Scaling ScalingOf(HWND window) noexcept;

// Has Windows scale the frame of a Per Monitor v1 window with the window, which it does only when
// asked while the window is made (WM_NCCREATE); Per Monitor v2 scales the frame by itself.
void ScaleFrameOfPerMonitorV1(HWND window) noexcept;

// The dpi of the monitor the window is on; the system's where Windows has one dpi for all.
[[nodiscard]] UINT DpiOf(HWND window) noexcept;

// The size of a window of this style for a client area at a dpi: the frame scales with the
// window where Windows scales it, and has the system's size otherwise.
[[nodiscard]] SIZE WindowSizeFor(SIZE client, DWORD style, UINT dpi) noexcept;

// A window's icons at a dpi, made from an icon resource: the big one, which Alt+Tab shows, and the
// small one, which the caption and the taskbar show, each of the size Windows shows it at there
// (SM_CXICON, SM_CXSMICON). Where the icon has no image of a size, a larger one is scaled down,
// which stays sharp, where the common controls can ("LoadIconWithScaleDown function"); elsewhere
// the closest is stretched. Null where the icon cannot be loaded.
struct WindowIcons {
    UniqueIcon big;
    UniqueIcon small;
};
[[nodiscard]] WindowIcons IconsAt(HINSTANCE instance, const wchar_t* name, UINT dpi) noexcept;

// Whether the common controls that the program's imports are bound to scale icons down
// (LoadIconWithScaleDown, from Windows Vista), as looked up when the program started.
[[nodiscard]] bool ScalesIconsDown() noexcept;

} // namespace winlib
