#pragma once

#include "godmode/System.h"

#include <string>

namespace godmode {

// The per-user key that names the shell folders, taken from the root of HKEY_CURRENT_USER.
inline constexpr wchar_t ShellFoldersKey[] =
    L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A folder's location exactly as the Shell Folders key stores it, or the empty string when the
// key or the value is missing or empty. Throws ERegistryException when the value exists but is
// not text or cannot be read. Reads the registry afresh on every call.
[[nodiscard]] std::wstring ReadShellFolder(System& system, const std::wstring& valueName);

[[nodiscard]] std::wstring GetDesktopFolder(System& system);
[[nodiscard]] std::wstring GetTemplatesFolder(System& system);

} // namespace godmode
