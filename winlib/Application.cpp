#include "winlib/Application.h"

#include <commctrl.h>

#include "winlib/Exceptions.h"
#include "winlib/Forms.h"

namespace winlib {

TApplication Application;

namespace {

constexpr wchar_t ApplicationClass[] = L"TApplication";
// Posted by the application window to itself when it is activated.
constexpr UINT HandOnActivation = WM_APP;

// The hidden application window owns the error boxes shown while none of the program's windows
// is active. Windows gives the activation back to a box's owner when the box goes ("EnableWindow
// function"), and the window that took input before it, the main form, is still disabled then:
// the application window hands the activation on once the error display has given the input
// back, to a box still up or else the main form, so that the keyboard is never left with a window
// no one sees.
LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) noexcept {
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            PostMessageW(window, HandOnActivation, 0, 0);
        }
        break;
    case HandOnActivation:
        if (GetActiveWindow() == window && !Application.BringBoxToFront()) {
            if (const TForm* form = Application.MainForm();
                form != nullptr && IsWindowEnabled(form->Handle())) {
                SetActiveWindow(form->Handle());
            }
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// While an error box is up, no other window of the program takes input: a click on the form
// would start another command and another box. An owned box disables its owner alone ("MessageBox
// function"), and with none of the program's windows active that owner is the hidden
// application window. The owner stays the box's to disable and enable again, which gives it the
// activation back when the box goes; the windows disabled here are enabled again afterwards, and
// only those.
class OtherWindowsDisabled {
public:
    explicit OtherWindowsDisabled(HWND owner) noexcept : owner_(owner) {
        EnumThreadWindows(GetCurrentThreadId(), Disable, reinterpret_cast<LPARAM>(this));
    }
    ~OtherWindowsDisabled() {
        for (const HWND window : disabled_) {
            EnableWindow(window, TRUE);
        }
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

private:
    static BOOL CALLBACK Disable(HWND window, LPARAM self) noexcept {
        auto& windows = *reinterpret_cast<OtherWindowsDisabled*>(self);
        if (window == windows.owner_ || !IsWindowVisible(window) || !IsWindowEnabled(window)) {
            return TRUE;
        }
        try {
            windows.disabled_.push_back(window); // kept first: a window is never left disabled
        } catch (...) {
            return FALSE; // no memory to keep it: the others stay as they are
        }
        EnableWindow(window, FALSE);
        return TRUE;
    }

    HWND owner_;
    std::vector<HWND> disabled_;
};

std::wstring Widen(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1) {
        return {};
    }
    std::wstring wide(length - 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    return wide;
}

} // namespace

int StartupShowCommand() {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

std::wstring WithFullStop(std::wstring text) {
    if (!text.empty() && text.back() > L'.') {
        text += L'.';
    }
    return text;
}

UINT ErrorBoxFlags(LANGID userInterfaceLanguage) noexcept {
    UINT flags = MB_OK | MB_ICONERROR;
    // "LOCALE_IREADINGLAYOUT": 1 is read from right to left (Windows 7 and later).
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    DWORD layout = 0;
    if (LCIDToLocaleName(MAKELCID(userInterfaceLanguage, SORT_DEFAULT), name,
                         LOCALE_NAME_MAX_LENGTH, 0) > 0 &&
        GetLocaleInfoEx(name, LOCALE_IREADINGLAYOUT | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<wchar_t*>(&layout),
                        sizeof(layout) / sizeof(wchar_t)) != 0 &&
        layout == 1) {
        flags |= MB_RTLREADING;
    }
    return flags;
}

std::wstring InnermostMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        if (nested.nested_ptr() != nullptr) {
            return InnermostMessage(nested.nested_ptr());
        }
    } catch (...) {
    }
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return Widen(e.what());
    } catch (...) {
        return L"Unknown error";
    }
}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
    const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

HWND TApplication::Handle() noexcept {
    if (!window_) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = ApplicationWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = ApplicationClass;
        RegisterClassExW(&windowClass);
        // Never shown.
        window_.reset(CreateWindowExW(0, ApplicationClass, title_.c_str(), WS_POPUP | WS_CAPTION, 0,
                                      0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr));
    }
    return window_.get();
}

void TApplication::SetTitle(std::wstring title) {
    title_ = std::move(title);
    if (window_) {
        SetWindowTextW(window_.get(), title_.c_str());
    }
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
    if (mainForm_ == nullptr) {
        mainForm_ = form.get();
        if (MainFormOnTaskBar) {
            SetWindowLongPtrW(mainForm_->Handle(), GWL_EXSTYLE,
                              GetWindowLongPtrW(mainForm_->Handle(), GWL_EXSTYLE) |
                                  WS_EX_APPWINDOW);
        }
    }
    forms_.push_back(std::move(form));
}

void TApplication::Run() {
    if (mainForm_ == nullptr) {
        return;
    }
    switch (StartupShowCommand()) {
    case SW_SHOWMAXIMIZED:
        ShowWindow(mainForm_->Handle(), SW_SHOWMAXIMIZED);
        break;
    case SW_SHOWMINNOACTIVE:
        ShowWindow(mainForm_->Handle(), SW_SHOWMINNOACTIVE);
        break;
    default:
        ShowWindow(mainForm_->Handle(), SW_SHOWNORMAL);
        break;
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Gives Tab, Shift+Tab and the arrow keys their dialog behaviour in the main form.
        const HWND form = mainForm_->Handle();
        if (form != nullptr && IsDialogMessageW(form, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

namespace {

// The first window of the thread that the owner owns and that takes input: an error box. Found
// by its owner, not as the owner's last active popup, which can be a hidden window of the input
// method's that the thread also has.
struct OwnedBoxSearch {
    HWND owner;
    HWND box;
};

BOOL CALLBACK FindOwnedBox(HWND window, LPARAM search) noexcept {
    auto& found = *reinterpret_cast<OwnedBoxSearch*>(search);
    if (GetWindow(window, GW_OWNER) == found.owner && IsWindowVisible(window) &&
        IsWindowEnabled(window)) {
        found.box = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

bool TApplication::BringBoxToFront() noexcept {
    if (!window_) {
        return false;
    }
    OwnedBoxSearch search{window_.get(), nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindOwnedBox, reinterpret_cast<LPARAM>(&search));
    if (search.box == nullptr) {
        return false;
    }
    SetForegroundWindow(search.box);
    return true;
}

void TApplication::Terminate() noexcept {
    PostQuitMessage(0);
}

void TApplication::HandleException(std::exception_ptr error) noexcept {
    if (const HWND capture = GetCapture(); capture != nullptr) {
        SendMessageW(capture, WM_CANCELMODE, 0, 0);
    }
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return;
    } catch (...) {
    }
    try {
        ShowException(InnermostMessage(error));
    } catch (...) {
        // Out of memory while taking the text: nothing left to show it with.
    }
}

void TApplication::ShowException(const std::wstring& message) noexcept {
    try {
        const std::wstring text = WithFullStop(message);
        HWND owner = GetActiveWindow();
        if (owner == nullptr) {
            owner = Handle();
        }
        const OtherWindowsDisabled holding(owner);
        ShowBox(owner, text.c_str(), title_.c_str(), ErrorBoxFlags(GetUserDefaultUILanguage()));
    } catch (...) {
        // Out of memory while building the text: nothing left to show it with.
    }
}

} // namespace winlib
