#include "winlib/Application.h"

#include <commctrl.h>

#include "winlib/Exceptions.h"

namespace winlib {

TApplication Application;

namespace {

constexpr wchar_t ApplicationClass[] = L"TApplication";

std::wstring Widen(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // The length counts the terminator: 0 is a failed conversion, 1 an empty text. For "abc" it is
    // 4, so the string holds 3 characters and the second call's terminator lands on the string's
    // own.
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
    // "I/O error 32" ends in "2", code 50, above 46, and gains a stop; a closing bracket, code 41,
    // gains none.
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

// Each level is rethrown to learn its type. One with an error nested inside recurses into that;
// otherwise the second try reads this level's own text.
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

void TApplication::Initialize() {
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
    const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

HWND TApplication::Handle() noexcept {
    if (!window_) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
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
    // MainFormOnTaskBar is read only at this point, so it must be set before the first form is
    // created.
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
    // Zero means the quit message and -1 a failure; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Gives Tab, Shift+Tab and the arrow keys their dialog behaviour in the main form.
        const HWND form = mainForm_->Handle();
        // The handle is null once the main form's window is destroyed. A message the dialog keys
        // took has already been dispatched and must not be again.
        if (form != nullptr && IsDialogMessageW(form, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TApplication::Terminate() noexcept {
    PostQuitMessage(0);
}

void TApplication::Destroying(const TForm& form) noexcept {
    if (&form == mainForm_) {
        Terminate();
    }
}

void TApplication::HandleException(std::exception_ptr error) noexcept {
    // Whatever holds the mouse, such as a pressed button, lets go before a box opens.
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
        (void)errorBoxes_.Show(owner, mainForm_ != nullptr ? mainForm_->Handle() : nullptr,
                               text.c_str(), title_.c_str(),
                               ErrorBoxFlags(GetUserDefaultUILanguage()));
    } catch (...) {
        // Out of memory while building the text: nothing left to show it with.
    }
}

} // namespace winlib
