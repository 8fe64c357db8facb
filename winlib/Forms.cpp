#include "winlib/Forms.h"

#include <commctrl.h>

#include <utility>

#include "winlib/AccessibleNames.h"
#include "winlib/ErrorBoxHold.h"
#include "winlib/Exceptions.h"
#include "winlib/Icons.h"
#include "winlib/Scaling.h"

namespace winlib {
namespace {

constexpr int DesignDpi = USER_DEFAULT_SCREEN_DPI;
constexpr int DesignTextHeight = FormLayout::DesignTextHeight;
constexpr DWORD FormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int FirstControlId = 100; // clear of IDOK and IDCANCEL, which dialog keys send

// Sent by Windows 10 1703 and later to windows aware of each monitor's dpi (Per Monitor v2);
// this build's headers are Windows 7's.
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

[[noreturn]] void ThrowLastError(const wchar_t* what) {
    throw Exception(std::wstring(what) + L" failed with error " + DecimalText(GetLastError()));
}

// The form's font made for a dpi, and its text height, by which the layout scales.
struct ScaledFont {
    UniqueFont font;
    int textHeight;
};

ScaledFont MakeFont(const FormLayout& layout, UINT dpi) {
    UniqueFont font(CreateFontW(MulDiv(layout.fontHeight, static_cast<int>(dpi), DesignDpi), 0, 0,
                                0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DONTCARE, layout.fontName.c_str()));
    if (!font) {
        ThrowLastError(L"CreateFontW");
    }
    const UniqueScreenDC screen = ScreenDC();
    const UniqueSelection selected = Select(screen.get(), font.get());
    TEXTMETRICW metrics{};
    const int textHeight =
        selected && GetTextMetricsW(screen.get(), &metrics) ? metrics.tmHeight : DesignTextHeight;
    return {std::move(font), textHeight};
}

int Scaled(int designPixels, int textHeight) noexcept {
    return MulDiv(designPixels, textHeight, DesignTextHeight);
}

// Puts a window at bounds (in its parent's client area, or on the screen).
void SetBounds(HWND window, const RECT& bounds, UINT flags) noexcept {
    SetWindowPos(window, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, flags);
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

void TControl::SetAccessibleName(std::wstring name) {
    NameWhenAsked(handle_, std::move(name), SystemNameAnnotations());
}

TForm::TForm(FormOwner& owner, const FormLayout& layout) : owner_(owner), layout_(layout) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, layout.iconName);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = layout.className;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ThrowLastError(L"RegisterClassExW");
    }

    // Made, hidden, at the desktop's centre, so that it has the dpi of the monitor there; then
    // laid out for that dpi and centred.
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
    const UINT dpi = DpiOf(Handle());
    ScaleTo(dpi);
    const SIZE size = WindowSizeFor(ClientSize(), FormStyle, dpi);
    const int left = desktopLeft + (desktopWidth - size.cx) / 2;
    const int top = desktopTop + (desktopHeight - size.cy) / 2;
    MoveWindowTo({left, top, left + size.cx, top + size.cy});
    FitClientArea();
}

TForm::~TForm() = default;

void TForm::Close() {
    SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

SIZE TForm::ClientSize() const noexcept {
    return ClientSizeFor(layout_, textHeight_);
}

RECT TForm::Scaled(const RECT& designBounds) const noexcept {
    // The corner and the size scale each, so that every control of a size has one size.
    const int left = winlib::Scaled(designBounds.left, textHeight_);
    const int top = winlib::Scaled(designBounds.top, textHeight_);
    return {left, top, left + winlib::Scaled(designBounds.right - designBounds.left, textHeight_),
            top + winlib::Scaled(designBounds.bottom - designBounds.top, textHeight_)};
}

void TForm::ScaleTo(UINT dpi) {
    ScaledFont scaled = MakeFont(layout_, dpi);
    textHeight_ = scaled.textHeight;
    // Every control moved in one go and the fonts changed without drawing; then one paint.
    constexpr UINT Flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
    HDWP moves = BeginDeferWindowPos(static_cast<int>(controls_.size()));
    for (const Child& child : controls_) {
        const RECT bounds = Scaled(child.designBounds);
        const HWND control = child.control->Handle();
        if (moves != nullptr) {
            moves = DeferWindowPos(moves, control, nullptr, bounds.left, bounds.top,
                                   bounds.right - bounds.left, bounds.bottom - bounds.top, Flags);
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(scaled.font.get()), FALSE);
    }
    // A batch that failed is abandoned whole ("DeferWindowPos function"): one by one instead.
    if (moves == nullptr || !EndDeferWindowPos(moves)) {
        for (const Child& child : controls_) {
            SetBounds(child.control->Handle(), Scaled(child.designBounds), Flags);
        }
    }
    font_ = std::move(scaled.font); // the old font goes only now that no control draws with it
    SetIconsFor(dpi);
    RedrawWindow(Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void TForm::SetIconsFor(UINT dpi) noexcept {
    WindowIcons icons = IconsAt(GetModuleHandleW(nullptr), layout_.iconName, dpi);
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big.get()));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small.get()));
    // The old ones go only now that the window shows the new ones.
    bigIcon_ = std::move(icons.big);
    smallIcon_ = std::move(icons.small);
}

SIZE TForm::SizeAt(UINT dpi) const {
    // Its font's height there makes it other than the proportional one Windows would suggest.
    const int textHeight = MakeFont(layout_, dpi).textHeight;
    return WindowSizeFor(ClientSizeFor(layout_, textHeight), FormStyle, dpi);
}

void TForm::OnDpiChanged(UINT dpi, const RECT& suggested) {
    ScaleTo(dpi);
    const HWND window = Handle();
    if (IsIconic(window) || IsZoomed(window)) {
        // Windows restores such a window to its placement's normal rectangle, which the suggested
        // one is not ("WINDOWPLACEMENT structure"). A maximised window takes the suggested one,
        // its monitor's work area at the new scale, and stays maximised.
        ResizeNormalRectangle(dpi);
        if (IsZoomed(window)) {
            MoveWindowTo(suggested);
        }
        fitClientOnRestore_ = true;
        return;
    }
    MoveWindowTo(suggested);
    FitClientArea();
}

void TForm::ResizeNormalRectangle(UINT dpi) {
    const HWND window = Handle();
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(window, &placement)) {
        ThrowLastError(L"GetWindowPlacement");
    }
    const SIZE size = WindowSizeFor(ClientSize(), FormStyle, dpi);
    RECT& normal = placement.rcNormalPosition; // in workspace coordinates; its place stays
    normal.right = normal.left + size.cx;
    normal.bottom = normal.top + size.cy;
    // The window keeps its state and activates nothing.
    placement.showCmd = IsWindowVisible(window) ? SW_SHOWNA : SW_HIDE;
    if (!SetWindowPlacement(window, &placement)) {
        ThrowLastError(L"SetWindowPlacement");
    }
}

void TForm::MoveWindowTo(const RECT& bounds) noexcept {
    SetBounds(Handle(), bounds, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::FitClientArea() noexcept {
    // The frame Windows really drew can differ from the one reckoned with: Wine's frames keep
    // the system's size at every dpi, and so does Windows 10 1607's where it was not asked to
    // scale them. Only a window in its normal state has the layout's client area.
    const HWND window = Handle();
    RECT client;
    RECT placed;
    const SIZE wanted = ClientSize();
    if (IsIconic(window) || IsZoomed(window) || !GetClientRect(window, &client) ||
        !GetWindowRect(window, &placed) ||
        (client.right == wanted.cx && client.bottom == wanted.cy)) {
        return;
    }
    const SIZE frame{placed.right - placed.left - client.right,
                     placed.bottom - placed.top - client.bottom};
    SetWindowPos(window, nullptr, 0, 0, frame.cx + wanted.cx, frame.cy + wanted.cy,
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
    SetBounds(control, Scaled(bounds), SWP_NOZORDER | SWP_NOACTIVATE);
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
        ScaleFrameOfPerMonitorV1(window);
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // No C++ error may unwind through Windows' own frames: the application shows it instead.
    try {
        return form->HandleMessage(window, message, wParam, lParam);
    } catch (...) {
        form->owner_.HandleException(std::current_exception());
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

bool TForm::OnCommand(WPARAM wParam, LPARAM lParam) {
    TButton* button = ButtonOf(reinterpret_cast<HWND>(lParam));
    if (button == nullptr || HIWORD(wParam) != BN_CLICKED) {
        return false;
    }
    if (button->OnClick) {
        button->OnClick();
    }
    return true;
}

bool TForm::OnActivate(HWND window, WPARAM wParam) {
    // Activated while an error box holds it (from the taskbar, Alt+Tab): the box comes to the
    // front, since the form takes no input until it is gone.
    if (LOWORD(wParam) != WA_INACTIVE && !IsWindowEnabled(window) &&
        owner_.ErrorBoxes().BringBoxToFront(window)) {
        return true;
    }
    // Like a dialog: the focus leaves with the form and comes back to the same control, or to the
    // first one in tab order.
    if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window, focus)) {
            focused_ = focus;
        }
        return false;
    }
    if (HIWORD(wParam) != 0) {
        return false; // activated minimised: the focus comes with the restore
    }
    SetFocus(IsWindow(focused_) ? focused_ : GetNextDlgTabItem(window, nullptr, FALSE));
    return true;
}

bool TForm::OnSetCursor(HWND window, LPARAM lParam) {
    // A click on the form while an error box holds it brings the box to the front, as Windows
    // does for a window's own popup ("WM_SETCURSOR message": HTERROR over a disabled window).
    if (LOWORD(lParam) != static_cast<WORD>(HTERROR) || IsWindowEnabled(window)) {
        return false;
    }
    switch (HIWORD(lParam)) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        return owner_.ErrorBoxes().BringBoxToFront(window);
    default:
        return false;
    }
}

LRESULT TForm::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam)) {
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
        return OnActivate(window, wParam) ? 0 : DefWindowProcW(window, message, wParam, lParam);
    case WM_SETCURSOR:
        return OnSetCursor(window, lParam) ? TRUE : DefWindowProcW(window, message, wParam, lParam);
    case WM_GETDPISCALEDSIZE:
        // Asked before WM_DPICHANGED (Per Monitor v2): the size the form takes at the new dpi.
        *reinterpret_cast<SIZE*>(lParam) = SizeAt(static_cast<UINT>(wParam));
        return TRUE;
    case WM_DPICHANGED:
        // Moved to a monitor of another scale, or the scale changed. A window Windows stretches
        // "may" get the message too ("WM_DPICHANGED message"): laid out again, it would be scaled
        // twice.
        if (ScalingOf(window) == Scaling::Stretched) {
            break;
        }
        OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_RESTORED && fitClientOnRestore_) {
            fitClientOnRestore_ = false;
            FitClientArea();
        }
        break;
    case WM_DESTROY:
        owner_.Destroying(*this);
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
