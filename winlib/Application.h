#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "winlib/ErrorBoxHold.h"
#include "winlib/Forms.h"
#include "winlib/UniqueHandle.h"

namespace winlib {

// The one application object: owns the forms, runs the message loop and shows every error
// that escapes a message handler.
class TApplication final : public FormOwner {
public:
    TApplication() = default;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    ~TApplication() = default;

    // Sets the process up before anything looks at a file: the system shows no box of its own
    // for a critical error, such as a drive with no disk, but fails the call that met it, and
    // the program shows its own error ("SetErrorMode function"); the modes the process was
    // started with stay. Then loads the common controls.
    void Initialize();

    // The main form has its own taskbar button.
    bool MainFormOnTaskBar = false;

    [[nodiscard]] const std::wstring& Title() const noexcept { return title_; }
    void SetTitle(std::wstring title);

    // Creates a form; the first one created is the main form. The application owns it and
    // reference points at it for the rest of the program.
    template <typename Form> void CreateForm(Form*& reference) {
        auto form = std::make_unique<Form>(*this);
        reference = form.get();
        Adopt(std::move(form));
    }

    [[nodiscard]] TForm* MainForm() const noexcept { return mainForm_; }
    // The hidden application window, which owns error boxes when none of the program's windows
    // is active. Made when first asked for: a window costs start-up time, and most runs never
    // need this one.
    [[nodiscard]] HWND Handle() noexcept;

    // Shows the main form as the process was asked to start (normal, maximised or minimised)
    // and dispatches messages until Terminate.
    void Run();
    // Ends the message loop.
    void Terminate() noexcept;

    // The error display: called with any error that escapes a message handler. Drops EAbort
    // and shows anything else in a message box, owned by the active window or else by the
    // application's, while no other window of the program takes input (ErrorBoxes); never
    // throws.
    void HandleException(std::exception_ptr error) noexcept override;
    void ShowException(const std::wstring& message) noexcept;
    // What holds the program while an error box is up; a test has it show the boxes through a
    // stand-in (ErrorBoxHold::Use).
    [[nodiscard]] ErrorBoxHold& ErrorBoxes() noexcept override { return errorBoxes_; }

    // Ends the message loop once the main form goes.
    void Destroying(const TForm& form) noexcept override;

private:
    void Adopt(std::unique_ptr<TForm> form);

    Win32BoxWindows boxWindows_;
    ErrorBoxHold errorBoxes_{boxWindows_};
    std::wstring title_;
    UniqueWindow window_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
};

// The program's application object.
extern TApplication Application;

// The show command the process was started with: wShowWindow when STARTF_USESHOWWINDOW is
// set, else SW_SHOWDEFAULT.
[[nodiscard]] int StartupShowCommand();

// Text as the error display shows it: a full stop is added unless the text is empty or ends
// in a character whose code is at most that of ".".
[[nodiscard]] std::wstring WithFullStop(std::wstring text);

// The message of the innermost error of a chain made with std::throw_with_nested.
[[nodiscard]] std::wstring InnermostMessage(std::exception_ptr error);

// The flags of an error box for a user interface in this language: OK and the error icon, and
// right-to-left reading where the language reads so (Arabic, Hebrew, Persian, ...). The error
// display gives it the user interface's language, not the user's formats, which may be another.
[[nodiscard]] UINT ErrorBoxFlags(LANGID userInterfaceLanguage) noexcept;

} // namespace winlib
