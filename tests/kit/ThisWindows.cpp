#include "Runner.h"

#include <cstdio>

#include "support/Platform.h"
#include "support/Utf.h"
#include "support/Wait.h"
#include "winlib/UniqueHandle.h"

namespace runner {
namespace {

using winlib::UniqueObject;

std::wstring RegistryText(const wchar_t* path, const wchar_t* name) {
    return registry::TextOf(registry::Read(HKEY_LOCAL_MACHINE, path, name, KEY_WOW64_64KEY).value)
        .value_or(L"");
}

std::wstring UserName() {
    wchar_t name[256];
    DWORD size = std::size(name);
    return GetUserNameW(name, &size) ? name : L"";
}

// What awareness_probe.exe, a program whose manifest declares no DPI awareness, says its thread
// has: unaware where Windows reads manifests, as it does from Windows 10 1607.
std::string ManifestsOf(const fs::path& programs) {
    child::Run probe;
    probe.program = (programs / L"awareness_probe.exe").wstring();
    const child::Outcome outcome = child::RunToEnd(probe);
    if (!outcome.ran || outcome.timedOut) {
        return "not known: awareness_probe.exe did not run (" + outcome.output + ")";
    }
    switch (outcome.exitCode) {
    case 0: // DPI_AWARENESS_UNAWARE
        return std::string(ManifestsRead) + ": a program that declares no awareness is unaware";
    case 100:
        return "not told: this Windows tells no thread's awareness (before Windows 10 1607)";
    default:
        return "not read: a program that declares no awareness is taken as aware (" +
               std::to_string(outcome.exitCode) + ")";
    }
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

Machine DescribeMachine(const fs::path& programs) {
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
    const std::string product =
        WindowsName(Utf8(RegistryText(current, L"ProductName")), version.dwBuildNumber);
    const std::string release = Utf8(RegistryText(current, L"DisplayVersion"));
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
    const winlib::UniqueScreenDC screen = winlib::ScreenDC();
    machine.emplace_back("Screen", std::to_string(GetDeviceCaps(screen.get(), LOGPIXELSX)) +
                                       " pixels per inch");
    machine.emplace_back("User",
                         Utf8(UserName()) + (InWindowsSandbox() ? " (Windows Sandbox)" : ""));
    machine.emplace_back("Desktop", InteractiveDesktop()
                                        ? "the user's own"
                                        : "none a user sees (a service, or session 0)");
    // The programs the tests start come to the front only through the runner, and the tests
    // that press keys need them there. The kit's judge reads this fact.
    const std::optional<DWORD> refused = LetTheProgramsToTheFront();
    machine.emplace_back(ForegroundFact, refused
                                             ? std::string(ForegroundRefused) + " (error " +
                                                   std::to_string(*refused) + ")"
                                             : "the runner may bring the tests' programs to it");
    machine.emplace_back(ManifestsFact, ManifestsOf(programs));
    return machine;
}

bool InWindowsSandbox() {
    return _wcsicmp(UserName().c_str(), L"WDAGUtilityAccount") == 0;
}

bool InteractiveDesktop() {
    // Microsoft Learn, "USEROBJECTFLAGS": WSF_VISIBLE marks a window station that has visible
    // display surfaces, which only the interactive one, WinSta0, has.
    USEROBJECTFLAGS flags{};
    return GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof(flags),
                                     nullptr) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool AwaitShell(DWORD milliseconds) {
    if (platform::UnderWine()) {
        return true; // the test bed holds Wine's desktop, which has no taskbar of its own
    }
    // The taskbar is the shell's window of class Shell_TrayWnd, there once Explorer runs as the
    // shell: in Windows Sandbox the logon command can start before it.
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    HWND taskbar = nullptr;
    if (!WaitUntil([&] { return Stopping() || (taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)); },
                   milliseconds, 250) ||
        taskbar == nullptr) {
        return false;
    }
    // Microsoft Learn, "WaitForInputIdle": returns once the shell waits for input with none
    // pending, that is, once it has settled after its start; asked in slices, so that a stop
    // is seen.
    DWORD processId = 0;
    GetWindowThreadProcessId(taskbar, &processId);
    const UniqueObject shell(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (shell) {
        const ULONGLONG now = GetTickCount64();
        WaitUntil([&] { return Stopping() || WaitForInputIdle(shell.get(), 250) != WAIT_TIMEOUT; },
                  now < deadline ? static_cast<DWORD>(deadline - now) : 0, 0);
    }
    return !Stopping();
}

std::optional<DWORD> LetTheProgramsToTheFront() {
    // Microsoft Learn, "AllowSetForegroundWindow": it fails if this process cannot put a window
    // in front itself, which it can while its console is there; then any process may, until the
    // user next gives input.
    if (AllowSetForegroundWindow(ASFW_ANY)) {
        return std::nullopt;
    }
    return GetLastError();
}

void BringConsoleToFront() {
    if (const HWND console = GetConsoleWindow()) {
        SetForegroundWindow(console);
    }
}

} // namespace runner
