#pragma once

// The registry keys, under HKEY_CURRENT_USER, of the user's folders, and of the copy of the
// user's values that the tests' Shell Folders fixture keeps while a test has them changed: the
// fixture writes the copy, and the kit's runner guards it with the user's values.
namespace shell_folder_keys {
inline constexpr wchar_t ShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr wchar_t UserShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// The fixture's copy, under a root of its own; the value "Saved" marks it whole, and a name
// missing from a whole copy was missing from User Shell Folders.
inline constexpr wchar_t FixtureCopyRoot[] = L"Software\\Tavrimo tests";
inline constexpr wchar_t FixtureCopy[] = L"Software\\Tavrimo tests\\User Shell Folders";
inline constexpr wchar_t FixtureCopyWholeMark[] = L"Saved";
} // namespace shell_folder_keys
