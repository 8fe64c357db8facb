/*
 * Moves registry values as raw bytes with their type, so that what was read can be written back
 * unchanged. Both forms of Read end in one loop that sizes a buffer and fills it. An absent value
 * is nullopt throughout, which Write turns into a deletion.
 */
#include "support/Registry.h"

#include <algorithm>
#include <cstdio>

#include "support/Utf.h"
#include "winlib/UniqueHandle.h"

namespace registry {

Reading Read(HKEY key, const wchar_t* name) {
    Value value;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    // The value may grow between asking for its size and reading it: ask again.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        // After ERROR_MORE_DATA, size holds the length now needed, so the next round has room for
        // it.
        value.data.resize(size);
        status = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size);
        if (status == ERROR_SUCCESS) {
            // The value may also have shrunk since the buffer was sized: drop the unused tail.
            value.data.resize(size);
            return {status, std::move(value)};
        }
    }
    return {status, std::nullopt};
}

Reading Read(HKEY root, const wchar_t* path, const wchar_t* name, REGSAM extra) {
    winlib::UniqueKey key;
    const LSTATUS status = RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | extra, key.put());
    if (status != ERROR_SUCCESS) {
        return {status, std::nullopt};
    }
    return Read(key.get(), name);
}

std::optional<std::wstring> TextOf(const std::optional<Value>& value) {
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // The division drops an odd last byte: 5 bytes give 2 characters.
    std::wstring text(value->data.size() / sizeof(wchar_t), L'\0');
    std::copy_n(value->data.data(), text.size() * sizeof(wchar_t),
                reinterpret_cast<BYTE*>(text.data()));
    // Without a NUL, find gives npos; min makes that the length, so erase removes nothing instead
    // of throwing.
    text.erase(std::min(text.find(L'\0'), text.size()));
    return text;
}

void PrintTo(const Value& value, std::ostream* out) {
    *out << "type " << value.type << ", " << value.data.size() << " bytes";
    if (const auto text = TextOf(value)) {
        *out << ": \"" << Utf8(*text) << "\"";
        return;
    }
    *out << ":";
    for (const BYTE byte : value.data) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), " %02X", byte);
        *out << hex;
    }
}

Value StringValue(const std::wstring& text, DWORD type) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // The terminating NUL is stored too: "ab" becomes 6 bytes.
    return {type, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t))};
}

LSTATUS Write(HKEY key, const wchar_t* name, const std::optional<Value>& value) {
    if (!value) {
        const LSTATUS status = RegDeleteValueW(key, name);
        // A value that is already absent counts as deleted.
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    return RegSetValueExW(key, name, 0, value->type, value->data.data(),
                          static_cast<DWORD>(value->data.size()));
}

} // namespace registry
