#include "winlib/Forms.h"

#include <commctrl.h>

#include <utility>

#include "winlib/Application.h"
#include "winlib/Exceptions.h"
#include "winlib/SystemLibraries.h"

namespace winlib {
namespace {

constexpr int DesignPixelsPerInch = 96;
constexpr int DesignTextHeight = 13;
constexpr DWORD FormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int FirstControlId = 100; // clear of IDOK and IDCANCEL, which dialog keys send

// WM_GETDPISCALEDSIZE, which Windows 10 (1703) sends to windows aware of each monitor's
// resolution (Per Monitor v2); this build's headers are Windows 7's.
constexpr UINT GetDpiScaledSizeMessage = 0x02E4;

class ScreenDC {
public:
    ScreenDC() noexcept : dc_(GetDC(nullptr)) {}
    ~ScreenDC() { ReleaseDC(nullptr, dc_); }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    [[nodiscard]] HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
};

[[noreturn]] void ThrowLastError(const wchar_t* what) {
    throw Exception(std::wstring(what) + L" failed with error " + DecimalText(GetLastError()));
}

// The functions below that came with Windows 10 are looked up, not imported, so that the program
// still starts on Windows 7, where the system's resolution stands for every window's.
HMODULE User32() noexcept {
    return GetModuleHandleW(L"user32.dll");
}

// The resolution of the monitor the window is on (GetDpiForWindow, Windows 10 1607).
UINT PixelsPerInchOf(HWND window) noexcept {
    const auto dpiForWindow = FunctionOf<UINT(WINAPI*)(HWND)>(User32(), "GetDpiForWindow");
    if (const UINT pixelsPerInch = dpiForWindow != nullptr ? dpiForWindow(window) : 0) {
        return pixelsPerInch;
    }
    ScreenDC screen;
    return static_cast<UINT>(GetDeviceCaps(screen.get(), LOGPIXELSY));
}

// The window's size for a client area at a resolution. Per Monitor v2 scales the frame with the
// window (AdjustWindowRectExForDpi, Windows 10 1607); before it, frames have the system's size.
SIZE WindowSizeFor(SIZE client, UINT pixelsPerInch) noexcept {
    RECT frame{0, 0, client.cx, client.cy};
    const auto adjustForDpi = FunctionOf<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(
        User32(), "AdjustWindowRectExForDpi");
    if (adjustForDpi == nullptr || !adjustForDpi(&frame, FormStyle, FALSE, 0, pixelsPerInch)) {
        AdjustWindowRectEx(&frame, FormStyle, FALSE, 0);
    }
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// The form's font made for a resolution, and its text height, by which the layout scales.
struct ScaledFont {
    UniqueFont font;
    int textHeight;
};

ScaledFont MakeFont(const FormLayout& layout, UINT pixelsPerInch) {
    UniqueFont font(CreateFontW(
        MulDiv(layout.fontHeight, static_cast<int>(pixelsPerInch), DesignPixelsPerInch), 0, 0, 0,
        FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, layout.fontName.c_str()));
    if (!font) {
        ThrowLastError(L"CreateFontW");
    }
    ScreenDC screen;
    const HGDIOBJ previous = SelectObject(screen.get(), font.get());
    TEXTMETRICW metrics{};
    const int textHeight =
        GetTextMetricsW(screen.get(), &metrics) ? metrics.tmHeight : DesignTextHeight;
    SelectObject(screen.get(), previous);
    return {std::move(font), textHeight};
}

int Scaled(int designPixels, int textHeight) noexcept {
    return MulDiv(designPixels, textHeight, DesignTextHeight);
}

SIZE ClientSizeFor(const FormLayout& layout, int textHeight) noexcept {
    return {Scaled(layout.clientWidth, textHeight), Scaled(layout.clientHeight, textHeight)};
}

// A multi-line edit asks for every key, Tab and Esc included; both go back to the dialog keys.
// Tab moves the focus on. Esc, which the edit would turn into a WM_CLOSE to the form, reaches the
// form as IDCANCEL instead, which it ignores: it has no cancel button.
LRESULT CALLBACK MemoSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR) noexcept {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, MemoSubclassProc, id);
    }
    LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    if (message == WM_GETDLGCODE) {
        result &= ~DLGC_WANTTAB;
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key != nullptr && key->message == WM_KEYDOWN &&
            (key->wParam == VK_TAB || key->wParam == VK_ESCAPE)) {
            result &= ~DLGC_WANTMESSAGE;
        }
    }
    return result;
}

// The form has no default button, so Enter presses the push button that has the focus (see
// DM_GETDEFID), which shows it by looking like the default one for as long as it has the focus.
LRESULT CALLBACK ButtonSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR) noexcept {
    switch (message) {
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, ButtonSubclassProc, id);
        break;
    case WM_SETFOCUS:
        SendMessageW(window, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        break;
    case WM_KILLFOCUS:
        SendMessageW(window, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

TForm::TForm(const FormLayout& layout) : layout_(layout) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = layout.className;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ThrowLastError(L"RegisterClassExW");
    }

    // Made, hidden, at the desktop's centre, so that it has the resolution of the monitor there;
    // then laid out for that resolution and centred.
    const int desktopLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int desktopTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int desktopWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int desktopHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    CreateWindowExW(0, layout.className, layout.caption.c_str(), FormStyle,
                    desktopLeft + desktopWidth / 2, desktopTop + desktopHeight / 2, 0, 0, nullptr,
                    nullptr, instance, this);
    if (!window_) {
        ThrowLastError(L"CreateWindowExW");
    }
    const UINT pixelsPerInch = PixelsPerInchOf(Handle());
    ScaleTo(pixelsPerInch);
    const SIZE size = WindowSizeFor(ClientSize(), pixelsPerInch);
    const int left = desktopLeft + (desktopWidth - size.cx) / 2;
    const int top = desktopTop + (desktopHeight - size.cy) / 2;
    PlaceWindow({left, top, left + size.cx, top + size.cy});
}

TForm::~TForm() = default;

void TForm::Close() {
    SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

int TForm::Scale(int designPixels) const noexcept {
    return Scaled(designPixels, textHeight_);
}

SIZE TForm::ClientSize() const noexcept {
    return ClientSizeFor(layout_, textHeight_);
}

void TForm::Position(HWND control, const RECT& designBounds) const noexcept {
    SetWindowPos(control, nullptr, Scale(designBounds.left), Scale(designBounds.top),
                 Scale(designBounds.right - designBounds.left),
                 Scale(designBounds.bottom - designBounds.top), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::ScaleTo(UINT pixelsPerInch) {
    ScaledFont scaled = MakeFont(layout_, pixelsPerInch);
    textHeight_ = scaled.textHeight;
    for (const Child& child : controls_) {
        const HWND control = child.control->Handle();
        Position(control, child.designBounds);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(scaled.font.get()), TRUE);
    }
    font_ = std::move(scaled.font); // the old font goes only now that no control draws with it
}

void TForm::PlaceWindow(const RECT& bounds) {
    const HWND window = Handle();
    SetWindowPos(window, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Where the frame is not the one reckoned with, the client area is put right: with Per
    // Monitor v1 (Windows 10 1607, which has no v2) Windows suggests a rectangle scaled in
    // proportion, and frames keep the system's size. A minimised window has no client area to
    // measure.
    RECT client;
    const SIZE wanted = ClientSize();
    if (IsIconic(window) || !GetClientRect(window, &client) ||
        (client.right == wanted.cx && client.bottom == wanted.cy)) {
        return;
    }
    RECT placed;
    GetWindowRect(window, &placed);
    SetWindowPos(window, nullptr, 0, 0, placed.right - placed.left + wanted.cx - client.right,
                 placed.bottom - placed.top + wanted.cy - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND TForm::AddControl(const wchar_t* className, DWORD style, DWORD exStyle, RECT bounds,
                       const std::wstring& text) {
    const int id = FirstControlId + static_cast<int>(controls_.size());
    HWND control = CreateWindowExW(
        exStyle, className, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0, Handle(),
        reinterpret_cast<HMENU>(INT_PTR{id}), GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        ThrowLastError(L"CreateWindowExW");
    }
    Position(control, bounds);
    // The font first, then the text: the text is laid out once, in the font it is shown in.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    if (!SetWindowTextW(control, text.c_str())) {
        ThrowLastError(L"SetWindowTextW");
    }
    return control;
}

TButton* TForm::AddButton(RECT bounds, const std::wstring& caption) {
    HWND button = AddControl(WC_BUTTONW, BS_PUSHBUTTON, 0, bounds, caption);
    SetWindowSubclass(button, ButtonSubclassProc, 0, 0);
    controls_.push_back({std::make_unique<TButton>(button), bounds});
    return static_cast<TButton*>(controls_.back().control.get());
}

TMemo* TForm::AddMemo(RECT bounds, const std::wstring& text) {
    HWND memo = AddControl(WC_EDITW, ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL,
                           WS_EX_CLIENTEDGE, bounds, text);
    SetWindowSubclass(memo, MemoSubclassProc, 0, 0);
    controls_.push_back({std::make_unique<TMemo>(memo), bounds});
    return static_cast<TMemo*>(controls_.back().control.get());
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam,
                                   LPARAM lParam) noexcept {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->window_.reset(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // No C++ error may unwind through Windows' own frames: the application shows it instead.
    try {
        return form->HandleMessage(window, message, wParam, lParam);
    } catch (...) {
        Application.HandleException(std::current_exception());
        return 0;
    }
}

TButton* TForm::ButtonOf(HWND handle) const noexcept {
    for (const Child& child : controls_) {
        if (child.control->Handle() == handle) {
            return dynamic_cast<TButton*>(child.control.get());
        }
    }
    return nullptr;
}

LRESULT TForm::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (TButton* button = ButtonOf(reinterpret_cast<HWND>(lParam));
            button != nullptr && HIWORD(wParam) == BN_CLICKED) {
            if (button->OnClick) {
                button->OnClick();
            }
            return 0;
        }
        break;
    case DM_GETDEFID:
        // Asked by the dialog keys: with no default button, Enter presses the focused one.
        if (const TButton* button = ButtonOf(GetFocus())) {
            return MAKELRESULT(GetDlgCtrlID(button->Handle()), DC_HASDEFID);
        }
        return 0;
    case WM_ACTIVATE:
        // Like a dialog: the focus leaves with the form and comes back to the same control,
        // or to the first one in tab order.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window, focus)) {
                focused_ = focus;
            }
        } else if (HIWORD(wParam) == 0) {
            SetFocus(IsWindow(focused_) ? focused_ : GetNextDlgTabItem(window, nullptr, FALSE));
            return 0;
        }
        break;
    case GetDpiScaledSizeMessage: {
        // Asked before WM_DPICHANGED: the size the form takes at the new resolution, which its
        // font's height there makes other than the proportional one Windows would suggest.
        const auto pixelsPerInch = static_cast<UINT>(wParam);
        const int textHeight = MakeFont(layout_, pixelsPerInch).textHeight;
        *reinterpret_cast<SIZE*>(lParam) =
            WindowSizeFor(ClientSizeFor(layout_, textHeight), pixelsPerInch);
        return TRUE;
    }
    case WM_DPICHANGED:
        // Moved to a monitor of another scale, or the scale changed: laid out as a form made
        // there, and put where Windows suggests.
        ScaleTo(LOWORD(wParam));
        PlaceWindow(*reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DESTROY:
        if (Application.MainForm() == this) {
            Application.Terminate();
        }
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        (void)window_.release(); // Windows destroys it, and its controls with it
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace winlib
