#include "support/Layout.h"

#include <cstdlib>

#include "winlib/SystemLibraries.h"
#include "winlib/UniqueHandle.h"

namespace layout {

int ScreenPixelsPerInch() {
    const winlib::UniqueScreenDC screen = winlib::ScreenDC();
    const int pixelsPerInch = GetDeviceCaps(screen.get(), LOGPIXELSY);
    return pixelsPerInch;
}

UINT PixelsPerInchOf(HWND window) {
    const auto dpiForWindow =
        winlib::FunctionOf<UINT(WINAPI*)(HWND)>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
    // Zero stands for both a missing function and a window it rejects; either way the screen's
    // value is used.
    const UINT pixelsPerInch = dpiForWindow != nullptr ? dpiForWindow(window) : 0;
    return pixelsPerInch != 0 ? pixelsPerInch : static_cast<UINT>(ScreenPixelsPerInch());
}

int TextHeightOf(HFONT font) {
    const winlib::UniqueScreenDC screen = winlib::ScreenDC();
    const winlib::UniqueSelection selected = winlib::Select(screen.get(), font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen.get(), &metrics);
    return metrics.tmHeight;
}

int TahomaTextHeight(LONG fontHeight) {
    const winlib::UniqueFont font(CreateFontW(
        fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
    return TextHeightOf(font.get());
}

// Exactly one whole pixel count passes for given other arguments: with 100 and a text height of
// 16, 123 gives 1599 against 1600 and passes, while 124 gives 1612 and fails.
bool IsScaled(int pixels, int designPixels, int textHeight) {
    // pixels * 13 within half of 13 of designPixels * textHeight; never exactly half, in whole
    // numbers.
    return std::abs(pixels * 13 - designPixels * textHeight) <= 6;
}

} // namespace layout
