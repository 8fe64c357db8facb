#pragma once

#include <windows.h>

#include <utility>

namespace winlib {

// Owns one Windows handle and closes it exactly once. Move-only: a copy would close twice.
// Traits give the handle type, its "no handle" value and its close function.
template <typename Traits> class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    [[nodiscard]] Handle get() const noexcept { return handle_; }
    [[nodiscard]] bool valid() const noexcept { return handle_ != Traits::Invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
    void reset(Handle handle = Traits::Invalid()) noexcept {
        Handle old = std::exchange(handle_, handle);
        if (old != Traits::Invalid()) {
            Traits::Close(old);
        }
    }
    // For out-parameters: closes what is held and hands out the address to fill.
    [[nodiscard]] Handle* put() noexcept {
        reset();
        return &handle_;
    }

private:
    Handle handle_ = Traits::Invalid();
};

struct FileTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { ::CloseHandle(h); }
};

// Processes, threads, jobs and events, whose functions give null, not INVALID_HANDLE_VALUE, for
// none.
struct ObjectTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { ::CloseHandle(h); }
};

struct FindTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { ::FindClose(h); }
};

struct KeyTraits {
    using Handle = HKEY;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { ::RegCloseKey(h); }
};

struct FontTraits {
    using Handle = HFONT;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { ::DeleteObject(h); }
};

struct BitmapTraits {
    using Handle = HBITMAP;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { ::DeleteObject(h); }
};

struct IconTraits {
    using Handle = HICON;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { ::DestroyIcon(h); }
};

struct ModuleTraits {
    using Handle = HMODULE;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { ::FreeLibrary(h); }
};

struct WindowTraits {
    using Handle = HWND;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { ::DestroyWindow(h); }
};

struct HookTraits {
    using Handle = HHOOK;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { ::UnhookWindowsHookEx(h); }
};

// The screen's device context, for reading fonts and the system's dpi: got with GetDC(nullptr) and
// released, not made and deleted.
struct ScreenDCTraits {
    using Handle = HDC;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle h) noexcept { ::ReleaseDC(nullptr, h); }
};

// A GDI object selected into a device context: closing it selects back the one it replaced.
struct Selection {
    HDC dc = nullptr;
    HGDIOBJ replaced = nullptr;
    bool operator==(const Selection&) const = default;
};
struct SelectionTraits {
    using Handle = Selection;
    static Handle Invalid() noexcept { return {}; }
    static void Close(Handle h) noexcept { ::SelectObject(h.dc, h.replaced); }
};

using UniqueFile = UniqueHandle<FileTraits>;
using UniqueObject = UniqueHandle<ObjectTraits>; // a process, thread, job or event
using UniqueFind = UniqueHandle<FindTraits>;     // a FindFirstFileW search
using UniqueKey = UniqueHandle<KeyTraits>;
using UniqueFont = UniqueHandle<FontTraits>;
using UniqueBitmap = UniqueHandle<BitmapTraits>;
using UniqueIcon = UniqueHandle<IconTraits>;     // one the program made, not a shared one
using UniqueModule = UniqueHandle<ModuleTraits>; // a DLL loaded with LoadLibrary
using UniqueWindow = UniqueHandle<WindowTraits>;
using UniqueHook = UniqueHandle<HookTraits>;         // a SetWindowsHookExW hook
using UniqueScreenDC = UniqueHandle<ScreenDCTraits>; // GetDC(nullptr)
using UniqueSelection = UniqueHandle<SelectionTraits>;

[[nodiscard]] inline UniqueScreenDC ScreenDC() noexcept {
    return UniqueScreenDC(::GetDC(nullptr));
}

// Selects object into dc until the owner goes; holds nothing where the selection failed.
[[nodiscard]] inline UniqueSelection Select(HDC dc, HGDIOBJ object) noexcept {
    const HGDIOBJ replaced = dc != nullptr ? ::SelectObject(dc, object) : nullptr;
    return UniqueSelection(replaced != nullptr && replaced != HGDI_ERROR ? Selection{dc, replaced}
                                                                         : Selection{});
}

} // namespace winlib
