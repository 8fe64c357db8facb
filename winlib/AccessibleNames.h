#pragma once

// A control's accessible name where Windows' own finds none. Windows names a button by its
// caption and an edit by the static label before it in z-order; a control without a label is
// named through Microsoft Active Accessibility's Dynamic Annotation ("IAccPropServices::
// SetHwndPropStr", PROPID_ACC_NAME), which needs no window of its own and which the accessibility
// proxies and UI Automation's read.
#include <windows.h>

#include <string>

namespace winlib {

// The annotation calls, which Win32NameAnnotations makes and a test replaces.
class NameAnnotations {
public:
    virtual ~NameAnnotations() = default;
    // Names the window's own accessible object (OBJID_CLIENT, CHILDID_SELF).
    virtual HRESULT SetName(HWND window, const wchar_t* name) noexcept = 0;
    // Takes that name off again ("IAccPropServices::ClearHwndProps").
    virtual void ClearName(HWND window) noexcept = 0;
};

// Dynamic Annotation through oleacc.dll's annotation service, with COM started on this thread,
// apartment-threaded, on first use.
class Win32NameAnnotations final : public NameAnnotations {
public:
    HRESULT SetName(HWND window, const wchar_t* name) noexcept override;
    void ClearName(HWND window) noexcept override;
};

// The process's own.
[[nodiscard]] NameAnnotations& SystemNameAnnotations() noexcept;

// Names window the first time an assistive program asks for its accessible object
// (WM_GETOBJECT, which Active Accessibility and UI Automation send before they read anything), so
// that a start without one pays nothing for COM; and takes the name off as the window goes.
void NameWhenAsked(HWND window, std::wstring name, NameAnnotations& annotations);

} // namespace winlib
