#include "winlib/Scaling.h"

#include <shellscalingapi.h>

#include "winlib/SystemLibraries.h"

namespace winlib {
namespace {

// What Windows added for scaling after Windows 7, and what the toolchain's import libraries lack,
// each function null where this Windows lacks it.
struct DpiFunctions {
    // Windows 10 1607: each window's dpi and awareness, its frame and the system's metrics at a
    // dpi, and the frame of a Per Monitor v1 window scaled on request ("EnableNonClientDpiScaling
    // function").
    UINT(WINAPI* getDpiForWindow)(HWND);
    BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT);
    int(WINAPI* getSystemMetricsForDpi)(int, UINT);
    DPI_AWARENESS_CONTEXT(WINAPI* getWindowDpiAwarenessContext)(HWND);
    DPI_AWARENESS(WINAPI* getAwarenessFromDpiAwarenessContext)(DPI_AWARENESS_CONTEXT);
    BOOL(WINAPI* areDpiAwarenessContextsEqual)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
    BOOL(WINAPI* enableNonClientDpiScaling)(HWND);
    // Windows 8.1 (shcore.dll): the process's awareness, asked only where Windows cannot tell a
    // window's own.
    HRESULT(WINAPI* getProcessDpiAwareness)(HANDLE, PROCESS_DPI_AWARENESS*);
};

DpiFunctions LookUpDpiFunctions() noexcept {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    DpiFunctions found{};
    found.getDpiForWindow = FunctionOf<decltype(found.getDpiForWindow)>(user32, "GetDpiForWindow");
    found.adjustWindowRectExForDpi =
        FunctionOf<decltype(found.adjustWindowRectExForDpi)>(user32, "AdjustWindowRectExForDpi");
    found.getSystemMetricsForDpi =
        FunctionOf<decltype(found.getSystemMetricsForDpi)>(user32, "GetSystemMetricsForDpi");
    found.getWindowDpiAwarenessContext = FunctionOf<decltype(found.getWindowDpiAwarenessContext)>(
        user32, "GetWindowDpiAwarenessContext");
    found.getAwarenessFromDpiAwarenessContext =
        FunctionOf<decltype(found.getAwarenessFromDpiAwarenessContext)>(
            user32, "GetAwarenessFromDpiAwarenessContext");
    found.areDpiAwarenessContextsEqual = FunctionOf<decltype(found.areDpiAwarenessContextsEqual)>(
        user32, "AreDpiAwarenessContextsEqual");
    found.enableNonClientDpiScaling =
        FunctionOf<decltype(found.enableNonClientDpiScaling)>(user32, "EnableNonClientDpiScaling");
    if (found.getWindowDpiAwarenessContext == nullptr) {
        found.getProcessDpiAwareness = FunctionOf<decltype(found.getProcessDpiAwareness)>(
            LoadSystemLibrary(L"shcore.dll"), "GetProcessDpiAwareness");
    }
    return found;
}

// Looked up as the program starts, before any window exists.
const DpiFunctions dpiFunctions = LookUpDpiFunctions();

} // namespace

// "GetWindowDpiAwarenessContext function", "AreDpiAwarenessContextsEqual function"; before
// Windows 10 1607, "GetProcessDpiAwareness function" (Windows 8.1).
Scaling ScalingOf(HWND window) noexcept {
    const DpiFunctions& dpi = dpiFunctions;
    if (dpi.getWindowDpiAwarenessContext != nullptr &&
        dpi.getAwarenessFromDpiAwarenessContext != nullptr) {
        const DPI_AWARENESS_CONTEXT context = dpi.getWindowDpiAwarenessContext(window);
        if (dpi.getAwarenessFromDpiAwarenessContext(context) != DPI_AWARENESS_PER_MONITOR_AWARE) {
            return Scaling::Stretched;
        }
        // Windows 10 1607 knows no v2, and so finds no context equal to it.
        return dpi.areDpiAwarenessContextsEqual != nullptr &&
                       dpi.areDpiAwarenessContextsEqual(context,
                                                        DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)
                   ? Scaling::PerMonitorV2
                   : Scaling::PerMonitorV1;
    }
    PROCESS_DPI_AWARENESS awareness{};
    return dpi.getProcessDpiAwareness != nullptr &&
                   SUCCEEDED(dpi.getProcessDpiAwareness(nullptr, &awareness)) &&
                   awareness == PROCESS_PER_MONITOR_DPI_AWARE
               ? Scaling::PerMonitorV1
               : Scaling::Stretched;
}

void ScaleFrameOfPerMonitorV1(HWND window) noexcept {
    if (dpiFunctions.enableNonClientDpiScaling != nullptr &&
        ScalingOf(window) == Scaling::PerMonitorV1) {
        dpiFunctions.enableNonClientDpiScaling(window);
    }
}

UINT DpiOf(HWND window) noexcept {
    const auto dpiForWindow = dpiFunctions.getDpiForWindow;
    if (const UINT dpi = dpiForWindow != nullptr ? dpiForWindow(window) : 0) {
        return dpi;
    }
    const UniqueScreenDC screen = ScreenDC();
    return static_cast<UINT>(GetDeviceCaps(screen.get(), LOGPIXELSY));
}

SIZE WindowSizeFor(SIZE client, DWORD style, UINT dpi) noexcept {
    RECT frame{0, 0, client.cx, client.cy};
    const auto adjustForDpi = dpiFunctions.adjustWindowRectExForDpi;
    if (adjustForDpi == nullptr || !adjustForDpi(&frame, style, FALSE, 0, dpi)) {
        AdjustWindowRectEx(&frame, style, FALSE, 0);
    }
    return {frame.right - frame.left, frame.bottom - frame.top};
}

int SystemMetricAt(int index, UINT dpi) noexcept {
    const auto metricForDpi = dpiFunctions.getSystemMetricsForDpi;
    return metricForDpi != nullptr ? metricForDpi(index, dpi) : GetSystemMetrics(index);
}

} // namespace winlib
