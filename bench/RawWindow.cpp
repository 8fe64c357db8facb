// Tavrimo's window written in raw Win32, with no library: the same class and frame, the same
// five controls with their texts in tab order, the same font scaled to the monitor's dpi and the
// layout scaled by its text height, the same icons for that dpi, centred on the desktop, and a
// message loop that gives the dialog keys. It does what the window needs and nothing else: the
// floor of the start-up benchmark for the window Tavrimo shows, built with the same compiler,
// options and manifest (RawWindow.rc).
#include <windows.h>

#include <commctrl.h>

#include <utility>

#include "support/Layout.h"

namespace {

constexpr DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

const wchar_t* const Texts[] = {
    L"桌面生成【上帝模式】快捷方式",
    L"上帝模式，,即\"God Mode”，或称为“完全控制面板”。是Windows 7系统中隐藏的一个\r\n"
    L"简单的文件夹窗口，但包含了几乎所有Win 7系统的设置，如控制面板的功能、界\r\n"
    L"面个性化、辅助功能选项等方方面面的控制设置，用户只需通过这一个窗口就能实\r\n"
    L"现所有的操控，而不必再去为调整一个小小的系统设置细想半天究竟该在什么地方\r\n"
    L"去打开设置窗口。此功能同样适用于Win 8操作系统。",
    L"更多实用工具",
    L"直接打开【上帝模式】",
    L"退出",
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

template <typename Function> Function Look(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto dpiForWindow = Look<UINT(WINAPI*)(HWND)>(user32, "GetDpiForWindow");
    const auto metricForDpi = Look<int(WINAPI*)(int, UINT)>(user32, "GetSystemMetricsForDpi");
    HMODULE commonControls = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const wchar_t*>(&InitCommonControlsEx), &commonControls);
    const auto loadScaledDown = Look<HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*)>(
        commonControls, "LoadIconWithScaleDown");

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"RawWindow";
    if (RegisterClassExW(&windowClass) == 0) {
        return 1;
    }
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const HWND window =
        CreateWindowExW(0, L"RawWindow", L"Tavrimo", Style, left + width / 2, top + height / 2, 0,
                        0, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    UINT dpi = dpiForWindow != nullptr ? dpiForWindow(window) : 0;
    const HDC screen = GetDC(nullptr);
    if (dpi == 0) {
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    }
    const HFONT font =
        CreateFontW(MulDiv(-11, static_cast<int>(dpi), 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    const HGDIOBJ previous = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    const auto scaled = [&](LONG pixels) { return MulDiv(pixels, metrics.tmHeight, 13); };

    for (int i = 0; i < 5; ++i) {
        const RECT& bounds = layout::Controls[i].bounds;
        const bool memo = i == 1;
        const HWND control = CreateWindowExW(
            memo ? WS_EX_CLIENTEDGE : 0, memo ? WC_EDITW : WC_BUTTONW, L"",
            WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                (memo ? ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL : BS_PUSHBUTTON),
            scaled(bounds.left), scaled(bounds.top), scaled(bounds.right - bounds.left),
            scaled(bounds.bottom - bounds.top), window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(100 + i)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetWindowTextW(control, Texts[i]);
    }
    for (const auto& [which, metric] :
         {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const int size =
            metricForDpi != nullptr ? metricForDpi(metric, dpi) : GetSystemMetrics(metric);
        HICON icon = nullptr;
        if (loadScaledDown == nullptr ||
            FAILED(loadScaledDown(instance, L"MAINICON", size, size, &icon))) {
            icon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, size, size, 0));
        }
        SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
    RECT frame{0, 0, scaled(layout::Client.cx), scaled(layout::Client.cy)};
    AdjustWindowRectEx(&frame, Style, FALSE, 0);
    const int frameWidth = frame.right - frame.left;
    const int frameHeight = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, left + (width - frameWidth) / 2, top + (height - frameHeight) / 2,
                 frameWidth, frameHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, SW_SHOWNORMAL);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DeleteObject(font);
    return static_cast<int>(message.wParam);
}
