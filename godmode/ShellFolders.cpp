#include "godmode/ShellFolders.h"

#include "godmode/Registry.h"

namespace godmode {

std::wstring ReadShellFolder(System& system, const std::wstring& valueName) {
    // Read access is all a lookup needs; asking for more would fail where the user's key is
    // locked down, and the location would silently become empty.
    TRegistry registry(system, KEY_READ);
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (!registry.OpenKey(ShellFoldersKey)) {
        return {};
    }
    return registry.ReadString(valueName);
}

std::wstring GetDesktopFolder(System& system) {
    return ReadShellFolder(system, L"Desktop");
}

std::wstring GetTemplatesFolder(System& system) {
    return ReadShellFolder(system, L"Templates");
}

} // namespace godmode
