#pragma once

#include <windows.h>

namespace winlib {

// Makes the system directory the only place that DLLs loaded by name come from, for the whole
// process, so that no DLL dropped beside the program (in a Downloads folder, say) is ever
// loaded in place of Windows' own. False where Windows cannot do it (Windows 7 without its
// 2011 loader update), where the program runs on as before.
bool RestrictDllSearchToSystem() noexcept;

// Loads one of Windows' own DLLs from the system directory, by its full path; null on failure.
[[nodiscard]] HMODULE LoadSystemLibrary(const wchar_t* name) noexcept;

// A function of a loaded DLL, as a pointer of its own type; null if the DLL has none.
template <typename Function>
[[nodiscard]] Function FunctionOf(HMODULE module, const char* name) noexcept {
    if (module == nullptr) {
        return nullptr;
    }
    // Through a plain function pointer type: GetProcAddress's own type does not match.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

} // namespace winlib
