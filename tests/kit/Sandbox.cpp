#include "Runner.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "support/Utf.h"

namespace runner {
namespace {

// Where Windows Sandbox shows the folders it maps: on its user's desktop, under their own names.
constexpr char SandboxDesktop[] = "C:\\Users\\WDAGUtilityAccount\\Desktop\\";

// Whether the shell opens a Windows Sandbox configuration: Windows Sandbox, once turned on (or
// installed from the Store), registers the file type .wsb. Microsoft Learn, "ASSOCF": with
// ASSOCF_INIT_IGNOREUNKNOWN a type nothing opens has no association, rather than the dialog that
// asks which program should open it.
bool SandboxOpensConfigurations() {
    wchar_t command[1024];
    DWORD length = std::size(command);
    return SUCCEEDED(AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_COMMAND, L".wsb",
                                       L"open", command, &length));
}

ExitCode NotTurnedOn(Console& console) {
    console.Line("Windows Sandbox is not turned on here. It needs Windows 10 or 11 Pro, "
                 "Enterprise or Education: turn it on under \"Turn Windows features on or off\", "
                 "restart, and run this again. Or see README.txt for running the kit without it.");
    return SandboxNotTurnedOn;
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
    ResultsFolder results = ResultsFolder::Take(kit.wstring() + L"-results");
    const fs::path configuration = L"Tavrimo tests.wsb";
    results.Write(configuration, SandboxConfiguration(kit, results.Path()));
    console.Line("Wrote " + Utf8((results.Path() / configuration).wstring()));

    if (!SandboxOpensConfigurations()) {
        return NotTurnedOn(console);
    }
    // Microsoft Learn, "ShellExecuteExW": the shell may start the program through COM, which
    // wants this thread in a single-threaded apartment; and a program that ends soon after asks
    // for the launch to be done before the call returns.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = (results.Path() / configuration).wstring();
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof(execute);
    execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = L"open";
    execute.lpFile = file.c_str();
    execute.nShow = SW_SHOWNORMAL;
    const bool opened = ShellExecuteExW(&execute);
    const DWORD error = GetLastError();
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    if (!opened) {
        if (error == ERROR_NO_ASSOCIATION) {
            return NotTurnedOn(console);
        }
        console.Line("Windows Sandbox does not start: error " + std::to_string(error));
        return Unexpected;
    }
    console.Line("Starting Windows Sandbox, which runs one sandbox at a time: if one is open "
                 "already, Windows says so; close it, then run this again. The tests start by "
                 "themselves once it is up; keep your hands off its keyboard and mouse while "
                 "they run. Their results appear in " +
                 Utf8(results.Path().wstring()) +
                 " as they go, and the sandbox says VERDICT at the end.");
    return AllPassed;
}

} // namespace runner
