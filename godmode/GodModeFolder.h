#pragma once

#include "godmode/System.h"

#include <string>

namespace godmode {

// Appended to a location to name the God Mode folder: "God Mode" in Chinese, a full stop and
// the class identifier of the shell's all-settings view.
inline constexpr wchar_t GodModeSuffix[] =
    L"\\\u4E0A\u5E1D\u6A21\u5F0F.{ED7BA470-8E54-465E-825C-99712043E01C}";

// The location and the suffix joined as they stand: nothing is added, removed or normalised.
[[nodiscard]] std::wstring GodModePath(const std::wstring& location);

// True when a directory exists at path, following reparse points. Attributes that cannot be
// read for a reason other than "not there" count as existing.
[[nodiscard]] bool DirectoryExists(System& system, const std::wstring& path);

using LocationGetter = std::wstring (*)(System&);

// Makes the God Mode folder in the getter's location unless a directory is already there.
// Throws EInOutError with the system error code when it cannot be created, unless the reason
// is that a directory has appeared there in the meantime.
void EnsureFolder(System& system, LocationGetter getLocation);

// Makes the God Mode folder on the user's desktop.
void CreateOnDesktop(System& system);

// Makes sure a God Mode folder exists in the user's templates folder, then has Explorer open
// it, owned by the given window. Any error is thrown before Explorer is started.
void OpenDirectly(System& system, HWND owner);

} // namespace godmode
