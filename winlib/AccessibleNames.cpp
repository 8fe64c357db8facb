#include "winlib/AccessibleNames.h"

#include <commctrl.h>
#include <objbase.h>
// The annotation service's class and interface, and the name's property, defined here.
#include <initguid.h>
#include <oleacc.h>

#include <memory>

#include "winlib/SystemLibraries.h"

namespace winlib {
namespace {

using CoInitializeExFunction = decltype(&::CoInitializeEx);
using CoCreateInstanceFunction = decltype(&::CoCreateInstance);

// ole32 and COM are loaded only when an assistive program first asks: they cost start-up time.
// "CoInitializeEx function": apartment-threaded on the user interface's thread, as the shell asks
// of its callers too; where COM was started otherwise, the service is asked all the same.
CoCreateInstanceFunction StartCom() noexcept {
    const HMODULE ole32 = LoadSystemLibrary(L"ole32.dll");
    if (const auto start = FunctionOf<CoInitializeExFunction>(ole32, "CoInitializeEx")) {
        start(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    }
    return FunctionOf<CoCreateInstanceFunction>(ole32, "CoCreateInstance");
}

// The annotation service, released as it goes ("IAccPropServices interface").
struct Services {
    IAccPropServices* services = nullptr;
    Services() noexcept {
        static const CoCreateInstanceFunction create = StartCom();
        if (create != nullptr) {
            create(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                   reinterpret_cast<void**>(&services));
        }
    }
    ~Services() {
        if (services != nullptr) {
            services->Release();
        }
    }
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
};

// What a named window's subclass keeps.
struct Annotation {
    std::wstring name;
    NameAnnotations* annotations;
    bool given = false;
};

LRESULT CALLBACK NameSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR data) noexcept {
    auto* annotation = reinterpret_cast<Annotation*>(data);
    if (message == WM_GETOBJECT && !annotation->given) {
        annotation->given =
            SUCCEEDED(annotation->annotations->SetName(window, annotation->name.c_str()));
    } else if (message == WM_NCDESTROY) {
        if (annotation->given) {
            annotation->annotations->ClearName(window);
        }
        RemoveWindowSubclass(window, NameSubclassProc, id);
        delete annotation;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

HRESULT Win32NameAnnotations::SetName(HWND window, const wchar_t* name) noexcept {
    const Services service;
    return service.services != nullptr
               ? service.services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT),
                                                  CHILDID_SELF, PROPID_ACC_NAME, name)
               : E_NOINTERFACE;
}

void Win32NameAnnotations::ClearName(HWND window) noexcept {
    const Services service;
    if (service.services != nullptr) {
        service.services->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                         &PROPID_ACC_NAME, 1);
    }
}

NameAnnotations& SystemNameAnnotations() noexcept {
    static Win32NameAnnotations annotations;
    return annotations;
}

void NameWhenAsked(HWND window, std::wstring name, NameAnnotations& annotations) {
    auto annotation =
        std::make_unique<Annotation>(Annotation{std::move(name), &annotations, false});
    if (SetWindowSubclass(window, NameSubclassProc, 0,
                          reinterpret_cast<DWORD_PTR>(annotation.get()))) {
        (void)annotation.release(); // the subclass's until WM_NCDESTROY
    }
}

} // namespace winlib
