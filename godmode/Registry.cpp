#include "godmode/Registry.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "winlib/Exceptions.h"

namespace godmode {

void TRegistry::SetRootKey(HKEY rootKey) noexcept {
    CloseKey();
    rootKey_ = rootKey;
}

bool TRegistry::OpenKey(const std::wstring& key) {
    const std::wstring subKey = (!key.empty() && key.front() == L'\\') ? key.substr(1) : key;
    HKEY opened = nullptr;
    if (system_.OpenKey(rootKey_, subKey, access_, opened) != ERROR_SUCCESS) {
        return false;
    }
    CloseKey();
    currentKey_ = opened;
    return true;
}

std::wstring TRegistry::ReadString(const std::wstring& name) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (system_.QueryValueSize(currentKey_, name, type, size) != ERROR_SUCCESS || size == 0) {
        return {};
    }

    // Room for every byte, an odd last one included; zero-filled so that text without a
    // terminating NUL still ends inside the buffer.
    std::vector<wchar_t> text((size + 1) / sizeof(wchar_t), L'\0');
    std::span<std::byte> buffer(reinterpret_cast<std::byte*>(text.data()),
                                text.size() * sizeof(wchar_t));
    DWORD written = 0;
    if (system_.ReadValue(currentKey_, name, type, buffer, written) != ERROR_SUCCESS) {
        throw winlib::ERegistryException(L"Failed to get data for '" + name + L"'");
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        throw winlib::ERegistryException(L"Invalid data type for '" + name + L"'");
    }

    // Only whole UTF-16 units of what was written count; a stray odd byte is not a character.
    const auto* begin = text.data();
    const auto* end = begin + std::min<std::size_t>(written, buffer.size()) / sizeof(wchar_t);
    const auto* nul = std::find(begin, end, L'\0');
    return std::wstring(begin, nul);
}

void TRegistry::CloseKey() noexcept {
    if (currentKey_ != nullptr) {
        system_.CloseKey(std::exchange(currentKey_, nullptr));
    }
}

} // namespace godmode
