#include "Runner.h"

#include <cstdio>
#include <cwctype>
#include <system_error>

#include "support/Platform.h"
#include "support/Utf.h"
#include "winlib/UniqueHandle.h"

namespace runner {
namespace {

using winlib::UniqueKey;
using winlib::UniqueObject;

std::wstring RegistryText(HKEY root, const wchar_t* path, const wchar_t* name) {
    UniqueKey key;
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) !=
        ERROR_SUCCESS) {
        return {};
    }
    wchar_t text[256];
    DWORD size = sizeof(text);
    if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    return text;
}

std::wstring UserName() {
    wchar_t name[256];
    DWORD size = std::size(name);
    return GetUserNameW(name, &size) ? name : L"";
}

constexpr wchar_t ShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t GodModeSuffix[] = L".{ED7BA470-8E54-465E-825C-99712043E01C}";

bool EndsWithGodModeSuffix(const std::wstring& name) {
    const std::size_t length = std::wcslen(GodModeSuffix);
    return name.size() >= length &&
           _wcsicmp(name.c_str() + name.size() - length, GodModeSuffix) == 0;
}

} // namespace

std::string WindowsName(const std::string& product, DWORD build) {
    // Microsoft Learn, "Windows 11 release information": Windows 11 starts at build 22000; its
    // registry keeps the product name Windows 10 for compatibility.
    const std::string old = "Windows 10";
    if (build >= 22000 && product.rfind(old, 0) == 0) {
        return "Windows 11" + product.substr(old.size());
    }
    return product;
}

Machine DescribeMachine() {
    Machine machine;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (const auto get = reinterpret_cast<GetVersion>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")))) {
        get(&version); // the true version, which GetVersionEx hides from programs like this one
    }
    const wchar_t* const current = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const std::string product = WindowsName(
        Utf8(RegistryText(HKEY_LOCAL_MACHINE, current, L"ProductName")), version.dwBuildNumber);
    const std::string release = Utf8(RegistryText(HKEY_LOCAL_MACHINE, current, L"DisplayVersion"));
    machine.emplace_back(
        "Windows",
        std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
            " build " + std::to_string(version.dwBuildNumber) +
            (product.empty() ? "" : " (" + product + (release.empty() ? "" : " " + release) + ")"));
    using WineVersion = const char*(CDECL*)();
    if (const auto wine = reinterpret_cast<WineVersion>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_version")))) {
        machine.emplace_back("Wine", std::string(wine()) + ", which reimplements Windows");
    }

    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    const bool windows64 = native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                           native.wProcessorArchitecture == 12; // PROCESSOR_ARCHITECTURE_ARM64
    machine.emplace_back("Architecture", std::string(windows64 ? "64-bit" : "32-bit") +
                                             " Windows, this kit " +
                                             (sizeof(void*) == 8 ? "64-bit" : "32-bit") +
                                             (wow64 ? " under WOW64" : ""));
    machine.emplace_back("ANSI code page", std::to_string(GetACP()));
    const LANGID language = GetUserDefaultUILanguage();
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = L"";
    LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), locale, LOCALE_NAME_MAX_LENGTH, 0);
    char code[8];
    std::snprintf(code, sizeof(code), "0x%04X", language);
    machine.emplace_back("UI language", Utf8(locale) + " (" + code + ")");
    const HDC screen = GetDC(nullptr);
    machine.emplace_back("Screen",
                         std::to_string(GetDeviceCaps(screen, LOGPIXELSX)) + " pixels per inch");
    ReleaseDC(nullptr, screen);
    machine.emplace_back("User",
                         Utf8(UserName()) + (InWindowsSandbox() ? " (Windows Sandbox)" : ""));
    return machine;
}

bool InWindowsSandbox() {
    return _wcsicmp(UserName().c_str(), L"WDAGUtilityAccount") == 0;
}

bool AwaitShell(DWORD milliseconds) {
    if (platform::UnderWine()) {
        return true; // the test bed holds Wine's desktop, which has no taskbar of its own
    }
    // The taskbar is the shell's window of class Shell_TrayWnd, there once Explorer runs as the
    // shell: in Windows Sandbox the logon command can start before it.
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    HWND taskbar = nullptr;
    while ((taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)) == nullptr) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        Sleep(250);
    }
    // Microsoft Learn, "WaitForInputIdle": returns once the shell waits for input with none
    // pending, that is, once it has settled after its start.
    DWORD processId = 0;
    GetWindowThreadProcessId(taskbar, &processId);
    const UniqueObject shell(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (shell) {
        const ULONGLONG now = GetTickCount64();
        WaitForInputIdle(shell.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
    return true;
}

void BringConsoleToFront() {
    if (const HWND console = GetConsoleWindow()) {
        SetForegroundWindow(console);
    }
}

UserState ReadUserState() {
    UserState state;
    UniqueKey key;
    const bool opened = RegOpenKeyExW(HKEY_CURRENT_USER, ShellFoldersKey, 0, KEY_QUERY_VALUE,
                                      key.put()) == ERROR_SUCCESS;
    for (const wchar_t* name : {L"Desktop", L"Templates"}) {
        DWORD type = 0;
        DWORD size = 0;
        auto& value = state.values[name];
        if (!opened ||
            RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            continue;
        }
        std::vector<BYTE> data(size);
        if (RegQueryValueExW(key.get(), name, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS) {
            continue;
        }
        data.resize(size);
        value.emplace(type, data);
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            continue;
        }
        std::wstring folder(reinterpret_cast<const wchar_t*>(data.data()),
                            data.size() / sizeof(wchar_t));
        folder.erase(std::min(folder.find(L'\0'), folder.size()));
        std::error_code error;
        for (const auto& item : fs::directory_iterator(folder, error)) {
            if (EndsWithGodModeSuffix(item.path().filename().wstring())) {
                state.godModeFolders.insert(item.path().wstring());
            }
        }
    }
    return state;
}

void RestoreValues(const UserState& before) {
    const UserState now = ReadUserState();
    UniqueKey key;
    if (now.values == before.values ||
        RegCreateKeyExW(HKEY_CURRENT_USER, ShellFoldersKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS) {
        return;
    }
    for (const auto& [name, value] : before.values) {
        const auto found = now.values.find(name);
        if (found != now.values.end() && found->second == value) {
            continue;
        }
        if (!value) {
            RegDeleteValueW(key.get(), name.c_str());
        } else {
            RegSetValueExW(key.get(), name.c_str(), 0, value->first, value->second.data(),
                           static_cast<DWORD>(value->second.size()));
        }
    }
}

} // namespace runner
