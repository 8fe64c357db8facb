/*
 * Recognises Wine by an export of ntdll, and builds full paths from the folder of the running
 * program, whatever the current directory is.
 */
#include "support/Platform.h"

#include <windows.h>

#include <filesystem>

namespace platform {

bool UnderWine() noexcept {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring Beside(const wchar_t* name) {
    // However long the kit's folder is.
    std::wstring self(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
           self.size()) {
        // A length equal to the buffer's size means the path was cut off; a whole path's length
        // leaves out its NUL.
        self.resize(self.size() * 2);
    }
    self.resize(length);
    return (std::filesystem::path(self).parent_path() / name).wstring();
}

} // namespace platform
