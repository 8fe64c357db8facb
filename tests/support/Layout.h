#pragma once

// The main window as designed: at 96 pixels per inch, where its font, Tahoma at a height of -11,
// is 13 pixels high. At another resolution the font's height scales with the pixels per inch, and
// the rest with the scaled font's text height.
#include <windows.h>

namespace layout {

struct Control {
    const char* name;
    RECT bounds; // left, top, right, bottom in the client area
};

// In tab order.
inline constexpr Control Controls[] = {
    {"Button1", {8, 103, 209, 128}},   {"Memo1", {8, 8, 469, 97}},
    {"Button2", {268, 103, 469, 128}}, {"Button3", {8, 134, 209, 159}},
    {"Button4", {268, 134, 469, 159}},
};
inline constexpr SIZE Client{477, 169};

// The screen's pixels per inch, as the system gives them to this process.
[[nodiscard]] int ScreenPixelsPerInch();
// The pixels per inch of the monitor a window is on, where Windows tells it (Windows 10); the
// screen's otherwise.
[[nodiscard]] UINT PixelsPerInchOf(HWND window);
[[nodiscard]] int TextHeightOf(HFONT font);
// The text height of Tahoma at a font height, made apart from any window.
[[nodiscard]] int TahomaTextHeight(LONG fontHeight);
// Whether pixels are design pixels scaled by a text height (design pixels at 13), rounded to the
// nearest pixel.
[[nodiscard]] bool IsScaled(int pixels, int designPixels, int textHeight);

} // namespace layout
