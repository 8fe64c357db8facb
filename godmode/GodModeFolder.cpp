#include "godmode/GodModeFolder.h"

#include <algorithm>
#include <array>

#include "godmode/ShellFolders.h"
#include "winlib/Exceptions.h"

namespace godmode {
namespace {

// Error codes from GetFileAttributesW that mean nothing is at the path.
constexpr std::array<DWORD, 7> AbsentCodes = {
    ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_NOT_READY,    ERROR_BAD_NETPATH,
    ERROR_BAD_NET_NAME,   ERROR_INVALID_NAME,   ERROR_BAD_PATHNAME,
};

} // namespace

std::wstring GodModePath(const std::wstring& location) {
    return location + GodModeSuffix;
}

bool DirectoryExists(System& system, const std::wstring& path) {
    const FileAttributes found = system.ReadAttributes(path);
    if (found.attributes == INVALID_FILE_ATTRIBUTES) {
        return std::find(AbsentCodes.begin(), AbsentCodes.end(), found.error) == AbsentCodes.end();
    }
    const bool isDirectory = (found.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return isDirectory;
    }
    // A link counts only if its target can be reached.
    return system.CanOpen(path) && isDirectory;
}

void EnsureFolder(System& system, LocationGetter getLocation) {
    if (DirectoryExists(system, GodModePath(getLocation(system)))) {
        return;
    }
    // The location is read again rather than reused: it is created where the registry points now.
    const std::wstring path = GodModePath(getLocation(system));
    const DWORD error = system.MakeDirectory(path);
    // Another copy of the program may have made the folder since the test: the user has what
    // was asked for. A file or a dangling link with the folder's name still fails.
    if (error == ERROR_ALREADY_EXISTS && DirectoryExists(system, path)) {
        return;
    }
    if (error != ERROR_SUCCESS) {
        throw winlib::EInOutError(error);
    }
}

void CreateOnDesktop(System& system) {
    EnsureFolder(system, GetDesktopFolder);
}

void OpenDirectly(System& system, HWND owner) {
    EnsureFolder(system, GetTemplatesFolder);
    const std::wstring path = GodModePath(GetTemplatesFolder(system));

    // Explorer by its full path: a bare name would be looked for in the current folder first.
    const std::wstring windowsDirectory = system.WindowsDirectory();
    if (windowsDirectory.empty()) {
        return; // a launch that cannot be made is as silent as one that fails
    }
    system.ShellStart(owner, L"open", windowsDirectory + L"\\explorer.exe", path, SW_SHOWNORMAL);
}

} // namespace godmode
