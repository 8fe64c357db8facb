#pragma once

// How Windows scales the program's windows, asked of the Windows it runs on: how a window is
// scaled when its monitor's scale changes, the dpi it is at, and its frame and metrics there. What
// Windows added for this after Windows 7 is looked up once as the program starts and never
// imported: Windows 7's loader would refuse to start a program that imports a function it lacks.
// Where a function is missing, that Windows has no such scaling, and the answers are the
// system's: its dpi stands for every window's, and frames and metrics have the system's sizes.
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

// A system metric at a dpi ("GetSystemMetricsForDpi function"); the system's where Windows has one
// dpi for all.
[[nodiscard]] int SystemMetricAt(int index, UINT dpi) noexcept;

} // namespace winlib
