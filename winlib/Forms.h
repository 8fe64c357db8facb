#pragma once

// The form and its controls: a top-level window of fixed size, laid out from a design at 96 dpi
// and scaled for the monitor it is on (the scaling itself is in Scaling.h), with push buttons and
// a multi-line text box.
//
// The keys work as in a dialog box, though the form is an ordinary window: the application's
// message loop hands every message to IsDialogMessage for the main form first (TApplication::Run
// in Application.cpp), and the pieces below give that function what it asks of a dialog:
// - Tab and Shift+Tab move through the controls in the order they were added, each made with
//   WS_TABSTOP; the memo, which as a multi-line edit asks for every key (WM_GETDLGCODE), gives
//   Tab and Esc back (MemoSubclassProc), so Tab leaves it and Esc does not close the form.
// - Enter presses the default button, which IsDialogMessage asks the form for (DM_GETDEFID): the
//   form has none, so it names the focused push button, and a button looks like the default one
//   while it has the focus (ButtonSubclassProc, BS_DEFPUSHBUTTON).
// - Enter and Esc with no button to press reach the form as WM_COMMAND with IDOK and IDCANCEL;
//   the controls' ids start above them (FirstControlId), so neither is taken for a click.
// - The focus leaves with the form and comes back to the control that had it, or to the first in
//   tab order, when the form is activated again (WM_ACTIVATE), as a dialog's does.
#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "winlib/UniqueHandle.h"

namespace winlib {

class ErrorBoxHold;
class TForm;

// What a form asks of the application that runs it.
class FormOwner {
public:
    // The error display, for an error that escapes one of the form's message handlers.
    virtual void HandleException(std::exception_ptr error) noexcept = 0;
    // The form's window is being destroyed.
    virtual void Destroying(const TForm& form) noexcept = 0;
    // What holds the form while an error box is up.
    [[nodiscard]] virtual ErrorBoxHold& ErrorBoxes() noexcept = 0;

protected:
    ~FormOwner() = default;
};

// A child control: a thin owner of its window, which the parent form destroys.
class TControl {
public:
    explicit TControl(HWND handle) noexcept : handle_(handle) {}
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    [[nodiscard]] HWND Handle() const noexcept { return handle_; }
    // The name assistive programs give the control, where Windows finds none of its own: a
    // control with no label before it (AccessibleNames.h).
    void SetAccessibleName(std::wstring name);

private:
    HWND handle_;
};

class TButton : public TControl {
public:
    using TControl::TControl;
    std::function<void()> OnClick;
};

// A multi-line text box with a vertical scroll bar that wraps words and accepts Return. Tab
// moves the focus on instead of inserting a tab.
class TMemo : public TControl {
public:
    using TControl::TControl;
};

// The look of a form at the design resolution, 96 dpi, where the form's font has a text height of
// DesignTextHeight pixels.
struct FormLayout {
    static constexpr int DesignTextHeight = 13;

    const wchar_t* className;
    const wchar_t* iconName; // the program's icon resource the form shows
    std::wstring caption;
    int clientWidth;
    int clientHeight;
    std::wstring fontName;
    int fontHeight;
};

// A top-level window of fixed size with a system menu and a minimise box, centred on the
// desktop. At other resolutions the font is scaled with the window's dpi, then positions and
// sizes with the scaled font's text height: when the form is made, and again whenever Windows
// moves a window aware of each monitor's dpi to a monitor of another scale, in whatever state
// the window is (normal, minimised or maximised).
class TForm {
public:
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    [[nodiscard]] HWND Handle() const noexcept { return window_.get(); }
    [[nodiscard]] HFONT Font() const noexcept { return font_.get(); }
    void Close();

protected:
    TForm(FormOwner& owner, const FormLayout& layout);

    // Controls are added in tab order; positions and sizes are in design pixels.
    TButton* AddButton(RECT bounds, const std::wstring& caption);
    TMemo* AddMemo(RECT bounds, const std::wstring& text);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) noexcept;
    // window is the handle Windows passed, which stays right while the window is destroyed,
    // after window_ has let go of it.
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Each true where the message was handled, false where the default handling is to follow.
    // A button's click.
    [[nodiscard]] bool OnCommand(WPARAM wParam, LPARAM lParam);
    // The form activated or deactivated (WM_ACTIVATE).
    [[nodiscard]] bool OnActivate(HWND window, WPARAM wParam);
    // A click on the form while an error box holds it; the default handling beeps.
    [[nodiscard]] bool OnSetCursor(HWND window, LPARAM lParam);
    HWND AddControl(const wchar_t* className, DWORD style, DWORD exStyle, RECT bounds,
                    const std::wstring& text);
    // Lays the form out for a dpi: a font made for it, and every control moved, sized and given
    // that font, exactly as on a form made there, in one paint; and icons made for it.
    void ScaleTo(UINT dpi);
    void SetIconsFor(UINT dpi) noexcept;
    // The size of the form's window at a dpi.
    [[nodiscard]] SIZE SizeAt(UINT dpi) const;
    // Follows a change of scale (WM_DPICHANGED) to dpi, with the rectangle Windows suggests.
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    // Gives the rectangle a minimised or maximised window comes back to the size of the layout at
    // dpi, where it was.
    void ResizeNormalRectangle(UINT dpi);
    void MoveWindowTo(const RECT& bounds) noexcept;
    // Makes the client area exactly the layout's where the frame is not the one reckoned with.
    void FitClientArea() noexcept;
    [[nodiscard]] SIZE ClientSize() const noexcept;
    // Design bounds scaled as the form is now.
    [[nodiscard]] RECT Scaled(const RECT& designBounds) const noexcept;
    // The button with this window, or null.
    [[nodiscard]] TButton* ButtonOf(HWND handle) const noexcept;

    struct Child {
        std::unique_ptr<TControl> control;
        RECT designBounds;
    };

    FormOwner& owner_;
    FormLayout layout_;
    UniqueFont font_;
    int textHeight_ = FormLayout::DesignTextHeight;
    HWND focused_ = nullptr; // the control that had the focus when the form was deactivated
    // The scale changed while the window was minimised or maximised: its client area is checked
    // when it is next restored.
    bool fitClientOnRestore_ = false;
    UniqueIcon bigIcon_;
    UniqueIcon smallIcon_;
    // Before the window, so that they outlive it: its messages still arrive while it is destroyed,
    // and it shows the icons until then.
    std::vector<Child> controls_;
    UniqueWindow window_;
};

} // namespace winlib
