#pragma once

#include <string>

// What the tests run on, where Wine and Windows answer differently, and where they are.
namespace platform {

// Whether this is Wine, which has ntdll export its version; false on Windows.
[[nodiscard]] bool UnderWine() noexcept;

// A file in the folder of this process's program, such as another program of the tests.
[[nodiscard]] std::wstring Beside(const wchar_t* name);

} // namespace platform
