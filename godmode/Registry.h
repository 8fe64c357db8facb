#pragma once

#include "godmode/System.h"

#include <string>

namespace godmode {

// A registry accessor for one lookup: set the root key, open a key with the access given, read
// string values. The key it opened is closed when it goes out of scope, whichever way that
// happens.
class TRegistry {
public:
    TRegistry(System& system, REGSAM access) noexcept : system_(system), access_(access) {}
    ~TRegistry() { CloseKey(); }

    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    [[nodiscard]] HKEY RootKey() const noexcept { return rootKey_; }
    void SetRootKey(HKEY rootKey) noexcept;

    // Opens a key beneath the root key; a leading backslash is allowed. Never creates the key.
    // Returns false when it cannot be opened.
    [[nodiscard]] bool OpenKey(const std::wstring& key);

    // A REG_SZ or REG_EXPAND_SZ value as stored, cut at its first NUL; the empty string when
    // the value is missing or has no data. Throws ERegistryException for data of another type
    // or data that cannot be read.
    [[nodiscard]] std::wstring ReadString(const std::wstring& name);

    void CloseKey() noexcept;

private:
    System& system_;
    REGSAM access_;
    HKEY rootKey_ = HKEY_CURRENT_USER;
    HKEY currentKey_ = nullptr;
};

} // namespace godmode
