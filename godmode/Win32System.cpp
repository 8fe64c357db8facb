#include "godmode/Win32System.h"

#include <objbase.h>
#include <shellapi.h>

#include "winlib/SystemLibraries.h"
#include "winlib/UniqueHandle.h"

namespace godmode {

LSTATUS Win32System::OpenKey(HKEY root, const std::wstring& subKey, REGSAM access, HKEY& key) {
    return ::RegOpenKeyExW(root, subKey.c_str(), 0, access, &key);
}

LSTATUS Win32System::QueryValueSize(HKEY key, const std::wstring& name, DWORD& type, DWORD& size) {
    size = 0;
    return ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
}

LSTATUS Win32System::ReadValue(HKEY key, const std::wstring& name, DWORD& type,
                               std::span<std::byte> buffer, DWORD& size) {
    size = static_cast<DWORD>(buffer.size());
    return ::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(buffer.data()), &size);
}

void Win32System::CloseKey(HKEY key) noexcept {
    ::RegCloseKey(key);
}

FileAttributes Win32System::ReadAttributes(const std::wstring& path) {
    FileAttributes result;
    result.attributes = ::GetFileAttributesW(path.c_str());
    if (result.attributes == INVALID_FILE_ATTRIBUTES) {
        result.error = ::GetLastError();
    }
    return result;
}

bool Win32System::CanOpen(const std::wstring& path) {
    winlib::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid();
}

DWORD Win32System::MakeDirectory(const std::wstring& path) {
    return ::CreateDirectoryW(path.c_str(), nullptr) ? ERROR_SUCCESS : ::GetLastError();
}

namespace {

using ShellExecuteFunction = decltype(&::ShellExecuteW);
using CoInitializeExFunction = decltype(&::CoInitializeEx);

// shell32 brings much of the shell into the process when it loads, and COM more still, so both
// are loaded with the first launch rather than at start-up. They stay loaded: the shell may keep
// threads of its own running after a launch.
ShellExecuteFunction PrepareShellLaunches() {
    // The shell may hand a launch to extensions that need COM: apartment-threaded, without the
    // old OLE1 DDE, as the shell asks of its callers. If COM cannot start, the launch is tried
    // all the same.
    const auto coInitializeEx = winlib::FunctionOf<CoInitializeExFunction>(
        winlib::LoadSystemLibrary(L"ole32.dll"), "CoInitializeEx");
    if (coInitializeEx != nullptr) {
        coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    }
    return winlib::FunctionOf<ShellExecuteFunction>(winlib::LoadSystemLibrary(L"shell32.dll"),
                                                    "ShellExecuteW");
}

} // namespace

void Win32System::ShellStart(HWND owner, const wchar_t* verb, const std::wstring& file,
                             const std::wstring& parameters, int showCommand) {
    static const ShellExecuteFunction shellExecute = PrepareShellLaunches();
    if (shellExecute == nullptr) {
        return; // a launch that cannot be made fails as silently as one that does not work
    }
    shellExecute(owner, verb, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                 nullptr, showCommand);
}

std::wstring Win32System::WindowsDirectory() {
    std::wstring directory(MAX_PATH, L'\0');
    for (;;) {
        UINT length =
            ::GetSystemWindowsDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
        if (length == 0) {
            return {};
        }
        if (length < directory.size()) {
            directory.resize(length);
            break;
        }
        directory.resize(length); // too small: length is the size needed, with the NUL
    }
    if (!directory.empty() && directory.back() == L'\\') {
        directory.pop_back(); // a root such as "C:\"
    }
    return directory;
}

} // namespace godmode
