#include "winlib/SystemLibraries.h"

#include <string>

namespace winlib {

bool RestrictDllSearchToSystem() noexcept {
    // Looked up, not imported: an import the loader cannot resolve would stop the program
    // before it starts. kernel32 is always loaded, so finding it searches nothing.
    constexpr DWORD SearchSystem32 = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const auto setDefaultDllDirectories = FunctionOf<SetDefaultDllDirectoriesFunction>(
        ::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    return setDefaultDllDirectories != nullptr && setDefaultDllDirectories(SearchSystem32);
}

HMODULE LoadSystemLibrary(const wchar_t* name) noexcept {
    wchar_t directory[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return nullptr;
    }
    try {
        return ::LoadLibraryW((std::wstring(directory, length) + L"\\" + name).c_str());
    } catch (...) {
        return nullptr; // no memory for the path
    }
}

} // namespace winlib
