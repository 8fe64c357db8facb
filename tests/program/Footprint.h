#pragma once

// What a command could leave on the machine, as far as a test can tell it from what the system
// itself writes: listings of the drive and of the user's registry, taken before and after, and
// what changed between them.
#include <windows.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Every file and folder below root, with each file's size.
[[nodiscard]] std::set<std::wstring> Listing(const std::filesystem::path& root);
// The names in a folder, however long its path.
[[nodiscard]] std::set<std::wstring> ChildrenOf(const std::filesystem::path& folder);

// Under Wine, the whole drive C: of the prefix. Windows' own services write to its drive all the
// time: there, the top of the drive, the test's scratch folder whole, and the top of the user's
// settings folders.
[[nodiscard]] std::set<std::wstring> DriveOutline(const std::filesystem::path& scratch);

// The user's registry, one line a value with its key, as reg.exe exports it. On Windows, without
// the keys Windows itself writes as programs start and windows open, whatever the program does.
[[nodiscard]] std::set<std::wstring> RegistryOutline();

// What was added ("+ ") and removed ("- ") between two outlines.
[[nodiscard]] std::vector<std::wstring> Changes(const std::set<std::wstring>& before,
                                                const std::set<std::wstring>& after);
