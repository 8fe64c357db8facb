#include "winlib/Icons.h"

#include <commctrl.h>

#include "winlib/Scaling.h"
#include "winlib/SystemLibraries.h"

namespace winlib {
namespace {

using LoadIconWithScaleDownFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);

// The common controls the program's imports are bound to, version 6 as its manifest asks: found
// by the address of a function imported from them, which the loader has bound to that DLL (a
// function declared without dllimport would be the program's own jump to it).
HMODULE CommonControls() noexcept {
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<const wchar_t*>(&InitCommonControlsEx), &module)
               ? module
               : nullptr;
}

// Looked up as the program starts, before any window exists; null before Windows Vista.
const LoadIconWithScaleDownFunction loadIconWithScaleDown =
    FunctionOf<LoadIconWithScaleDownFunction>(CommonControls(), "LoadIconWithScaleDown");

} // namespace

UniqueIcon IconOfSize(HINSTANCE instance, const wchar_t* name, int size) noexcept {
    if (loadIconWithScaleDown != nullptr) {
        HICON icon = nullptr;
        return UniqueIcon(SUCCEEDED(loadIconWithScaleDown(instance, name, size, size, &icon))
                              ? icon
                              : nullptr);
    }
    return UniqueIcon(static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, size, size, 0)));
}

WindowIcons IconsAt(HINSTANCE instance, const wchar_t* name, UINT dpi) noexcept {
    return {IconOfSize(instance, name, SystemMetricAt(SM_CXICON, dpi)),
            IconOfSize(instance, name, SystemMetricAt(SM_CXSMICON, dpi))};
}

} // namespace winlib
