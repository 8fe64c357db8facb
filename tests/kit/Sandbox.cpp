#include "Runner.h"

#include <tlhelp32.h>

#include <fstream>

#include "support/Utf.h"
#include "winlib/UniqueHandle.h"

namespace runner {
namespace {

// Where Windows Sandbox shows the folders it maps: on its user's desktop, under their own names.
constexpr char SandboxDesktop[] = "C:\\Users\\WDAGUtilityAccount\\Desktop\\";

// The folder of Windows' own 64-bit programs, as this process can reach it: a 32-bit process on
// 64-bit Windows is redirected from System32 to SysWOW64, which has no WindowsSandbox.exe, and
// reaches the real one as Sysnative (Microsoft Learn, "File System Redirector").
fs::path SystemFolder() {
    wchar_t folder[MAX_PATH];
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
        const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
        return fs::path(std::wstring(folder, length)) / L"Sysnative";
    }
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

// Windows Sandbox runs one sandbox at a time; a second start shows Windows' own error.
bool SandboxRunning() {
    const winlib::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        for (const wchar_t* name : {L"WindowsSandbox.exe", L"WindowsSandboxClient.exe"}) {
            if (_wcsicmp(entry.szExeFile, name) == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::string SandboxConfiguration(const fs::path& kit, const fs::path& results) {
    const auto mapped = [](const fs::path& folder, bool readOnly) {
        return "    <MappedFolder>\r\n      <HostFolder>" + XmlEscaped(Utf8(folder.wstring())) +
               "</HostFolder>\r\n      <ReadOnly>" + (readOnly ? "true" : "false") +
               "</ReadOnly>\r\n    </MappedFolder>\r\n";
    };
    const std::string inside = SandboxDesktop;
    const std::string command = "\"" + inside + Utf8(kit.filename().wstring()) +
                                "\\run_tests.exe\" --results \"" + inside +
                                Utf8(results.filename().wstring()) + "\"";
    return "<Configuration>\r\n  <Networking>Disable</Networking>\r\n  <MappedFolders>\r\n" +
           mapped(kit, true) + mapped(results, false) +
           "  </MappedFolders>\r\n  <LogonCommand>\r\n    <Command>" + XmlEscaped(command) +
           "</Command>\r\n  </LogonCommand>\r\n</Configuration>\r\n";
}

ExitCode RunInSandbox(const fs::path& kit, Console& console) {
    const fs::path results = kit.wstring() + L"-results";
    ClearResults(results);
    const fs::path configuration = results / L"Tavrimo tests.wsb";
    std::ofstream(configuration, std::ios::binary) << SandboxConfiguration(kit, results);
    console.Line("Wrote " + Utf8(configuration.wstring()));

    const fs::path sandbox = SystemFolder() / L"WindowsSandbox.exe";
    if (GetFileAttributesW(sandbox.c_str()) == INVALID_FILE_ATTRIBUTES) {
        console.Line("Windows Sandbox is not turned on here. It needs Windows 10 or 11 Pro, "
                     "Enterprise or Education: turn it on under \"Turn Windows features on or "
                     "off\", restart, and run this again. Or see README.txt for running the kit "
                     "without it.");
        return SandboxNotTurnedOn;
    }
    if (SandboxRunning()) {
        console.Line("Windows Sandbox is already running, and it runs one sandbox at a time: "
                     "close it, then run this again.");
        return SandboxAlreadyOpen;
    }
    std::wstring commandLine =
        child::Quoted(sandbox.wstring()) + L" " + child::Quoted(configuration.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(sandbox.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
        console.Line("Windows Sandbox does not start: error " + std::to_string(GetLastError()));
        return Unexpected;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    console.Line("Starting Windows Sandbox. The tests start by themselves once it is up; keep "
                 "your hands off its keyboard and mouse while they run. Their results appear in " +
                 Utf8(results.wstring()) + " as they go, and the sandbox says VERDICT at the end.");
    return AllPassed;
}

} // namespace runner
