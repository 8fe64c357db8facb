#include "winlib/Forms.h"

#include <commctrl.h>

#include "winlib/Application.h"
#include "winlib/Exceptions.h"

namespace winlib {
namespace {

constexpr int DesignPixelsPerInch = 96;
constexpr int DesignTextHeight = 13;
constexpr DWORD FormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int FirstControlId = 100; // clear of IDOK and IDCANCEL, which dialog keys send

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

TForm::TForm(const FormLayout& layout) {
    ScreenDC screen;
    const int pixelsPerInch = GetDeviceCaps(screen.get(), LOGPIXELSY);
    font_.reset(CreateFontW(MulDiv(layout.fontHeight, pixelsPerInch, DesignPixelsPerInch), 0, 0, 0,
                            FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                            layout.fontName.c_str()));
    if (!font_) {
        ThrowLastError(L"CreateFontW");
    }
    const HGDIOBJ previous = SelectObject(screen.get(), font_.get());
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(screen.get(), &metrics)) {
        textHeight_ = metrics.tmHeight;
    }
    SelectObject(screen.get(), previous);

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

    RECT frame{0, 0, Scale(layout.clientWidth), Scale(layout.clientHeight)};
    AdjustWindowRectEx(&frame, FormStyle, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left =
        GetSystemMetrics(SM_XVIRTUALSCREEN) + (GetSystemMetrics(SM_CXVIRTUALSCREEN) - width) / 2;
    const int top =
        GetSystemMetrics(SM_YVIRTUALSCREEN) + (GetSystemMetrics(SM_CYVIRTUALSCREEN) - height) / 2;
    CreateWindowExW(0, layout.className, layout.caption.c_str(), FormStyle, left, top, width,
                    height, nullptr, nullptr, instance, this);
    if (!window_) {
        ThrowLastError(L"CreateWindowExW");
    }
}

TForm::~TForm() = default;

void TForm::Close() {
    SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

int TForm::Scale(int designPixels) const noexcept {
    return MulDiv(designPixels, textHeight_, DesignTextHeight);
}

HWND TForm::AddControl(const wchar_t* className, DWORD style, DWORD exStyle, RECT bounds,
                       const std::wstring& text) {
    const int id = FirstControlId + static_cast<int>(controls_.size());
    HWND control = CreateWindowExW(
        exStyle, className, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, Scale(bounds.left),
        Scale(bounds.top), Scale(bounds.right - bounds.left), Scale(bounds.bottom - bounds.top),
        Handle(), reinterpret_cast<HMENU>(INT_PTR{id}), GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        ThrowLastError(L"CreateWindowExW");
    }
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
    controls_.push_back(std::make_unique<TButton>(button));
    return static_cast<TButton*>(controls_.back().get());
}

TMemo* TForm::AddMemo(RECT bounds, const std::wstring& text) {
    HWND memo = AddControl(WC_EDITW, ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL,
                           WS_EX_CLIENTEDGE, bounds, text);
    SetWindowSubclass(memo, MemoSubclassProc, 0, 0);
    controls_.push_back(std::make_unique<TMemo>(memo));
    return static_cast<TMemo*>(controls_.back().get());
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
    for (const auto& control : controls_) {
        if (control->Handle() == handle) {
            return dynamic_cast<TButton*>(control.get());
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
