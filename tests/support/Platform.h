#pragma once

// What the tests run on, where Wine and Windows answer differently.
namespace platform {

// Whether this is Wine, which has ntdll export its version; false on Windows.
[[nodiscard]] bool UnderWine() noexcept;

} // namespace platform
