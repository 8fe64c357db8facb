#pragma once

// Registry values as the tests and the test kit's runner read and keep them: whole, of any length
// and any type, as the bytes the registry holds.
#include <windows.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace registry {

struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const Value&) const = default;
};
// As a test's message shows it: its type, and its text or its bytes.
void PrintTo(const Value& value, std::ostream* out);

// What reading a value came to: ERROR_SUCCESS with the value, ERROR_FILE_NOT_FOUND without one,
// or the error that kept a value that is there from being read.
struct Reading {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    std::optional<Value> value;
    // Whether what the registry holds is known: the value, or that there is none.
    [[nodiscard]] bool Known() const {
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
};

// A value of an open key, however long.
[[nodiscard]] Reading Read(HKEY key, const wchar_t* name);
// Of the key at path beneath root, opened for reading with the extra access given (such as
// KEY_WOW64_64KEY); a missing key has no value.
[[nodiscard]] Reading Read(HKEY root, const wchar_t* path, const wchar_t* name, REGSAM extra = 0);

// The text of a REG_SZ or REG_EXPAND_SZ value, up to its first NUL; nothing for another type.
[[nodiscard]] std::optional<std::wstring> TextOf(const std::optional<Value>& value);
[[nodiscard]] Value StringValue(const std::wstring& text, DWORD type = REG_SZ);

// Writes the value as it is, or deletes it for nothing; the status of the call.
[[nodiscard]] LSTATUS Write(HKEY key, const wchar_t* name, const std::optional<Value>& value);

} // namespace registry
