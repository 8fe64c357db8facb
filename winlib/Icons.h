#pragma once

// A window's icons, made from an icon resource for the size Windows shows them at on a
// resolution.
#include <windows.h>

#include "winlib/UniqueHandle.h"

namespace winlib {

// An icon of a size made from an icon resource: where the icon has no image of that size, a
// larger one is scaled down, which stays sharp, where the common controls the program is bound to
// can ("LoadIconWithScaleDown function", comctl32 6, looked up as the program starts: Windows 7's
// loader refuses a program that imports what its comctl32 lacks); elsewhere the closest image is
// stretched. Null where the icon cannot be loaded.
[[nodiscard]] UniqueIcon IconOfSize(HINSTANCE instance, const wchar_t* name, int size) noexcept;

// A window's icons at a dpi: the big one, which Alt+Tab shows, and the small one, which the
// caption and the taskbar show, each of the size Windows shows it at there (SM_CXICON,
// SM_CXSMICON).
struct WindowIcons {
    UniqueIcon big;
    UniqueIcon small;
};
[[nodiscard]] WindowIcons IconsAt(HINSTANCE instance, const wchar_t* name, UINT dpi) noexcept;

} // namespace winlib
