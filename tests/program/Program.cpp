#include "Program.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "support/LoadProbe.h"
#include "support/Platform.h"
#include "support/Utf.h"
#include "support/Wait.h"
#include "winlib/SystemLibraries.h"

namespace {

using platform::Beside;

struct WindowQuery {
    DWORD processId;
    const wchar_t* className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM lParam) {
    auto* query = reinterpret_cast<WindowQuery*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == query->processId && IsWindowVisible(window) &&
        ClassOf(window) == query->className) {
        query->found.push_back(window);
    }
    return TRUE;
}

std::vector<HWND> TopLevelWindows(DWORD processId, const wchar_t* className) {
    WindowQuery query{processId, className, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

std::vector<DWORD> ProcessIds() {
    std::vector<DWORD> ids;
    winlib::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    EXPECT_TRUE(snapshot.valid()) << "cannot list processes: error " << GetLastError();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        ids.push_back(entry.th32ProcessID);
    }
    return ids;
}

// Whether Windows tells the command line of another process (ProcessCommandLineInformation,
// from Windows 8.1), whatever the bitness of either: WOW64 carries it between the two, so that the
// 32-bit kit reads 64-bit Explorer's and the browser's.
constexpr auto CommandLineInformation = static_cast<PROCESSINFOCLASS>(60);
bool SystemTellsCommandLines() {
    static const bool tells = [] {
        BYTE buffer[4096];
        ULONG size = 0;
        return NtQueryInformationProcess(GetCurrentProcess(), CommandLineInformation, buffer,
                                         sizeof(buffer), &size) == 0;
    }();
    return tells;
}

bool SameBitness(HANDLE process) {
    BOOL ours = FALSE;
    BOOL theirs = FALSE;
    return IsWow64Process(GetCurrentProcess(), &ours) && IsWow64Process(process, &theirs) &&
           ours == theirs;
}

// The command line as the process received it, from a handle that may query it. Before Windows
// 8.1 it is read from the process environment block, whose layout is this process's own, and
// only from a process of the same bitness; there that handle must also read its memory.
std::wstring CommandLineOf(HANDLE process) {
    std::vector<BYTE> buffer(64 * 1024);
    ULONG size = 0;
    if (SystemTellsCommandLines()) {
        if (NtQueryInformationProcess(process, CommandLineInformation, buffer.data(),
                                      static_cast<ULONG>(buffer.size()), &size) != 0) {
            return {};
        }
        const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
        return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
    }
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof(basic),
                                  nullptr) != 0) {
        return {};
    }
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), nullptr) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof(parameters),
                           nullptr)) {
        return {};
    }
    std::wstring commandLine(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, commandLine.data(),
                           parameters.CommandLine.Length, nullptr)) {
        return {};
    }
    return commandLine;
}

// The command line of a process held open, with the least access that reads it; nothing before
// Windows 8.1 across bitness. A second handle opened by its ID names the same process: no other
// can have the ID while the first is open.
std::wstring CommandLineOf(DWORD id, HANDLE held) {
    if (SystemTellsCommandLines()) {
        return CommandLineOf(held);
    }
    if (!SameBitness(held)) {
        return {};
    }
    const winlib::UniqueObject reading(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    return reading ? CommandLineOf(reading.get()) : std::wstring();
}

} // namespace

std::wstring TextOf(HWND window) {
    wchar_t text[4096] = {};
    DWORD_PTR copied = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, Scaled(5000), &copied) == 0) {
        ADD_FAILURE() << "no answer to WM_GETTEXT: error " << GetLastError();
    }
    return std::wstring(text, copied);
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

Program::Program(const std::wstring& currentDirectory, std::optional<WORD> showCommand) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (showCommand) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = *showCommand;
    }
    child::StartInfo info;
    info.currentDirectory = currentDirectory.c_str();
    info.startup = &startup;
    child_ = child::StartInJob(child::Quoted(Beside(L"Tavrimo.exe")), info);
    if (!child_) {
        ADD_FAILURE() << child::NotStarted(Beside(L"Tavrimo.exe"), child_.error);
        return;
    }
    // WaitForInputIdle returns before the window exists on a cold start: look for it instead.
    WaitUntil(
        [&] {
            const auto forms = TopLevelWindows(child_.processId, L"TForm1");
            mainWindow_ = forms.empty() ? nullptr : forms.front();
            return mainWindow_ != nullptr;
        },
        60000); // a cold start of Wine's session in an emulated machine takes long
    if (mainWindow_ == nullptr) {
        ADD_FAILURE() << "the main window did not appear";
        return;
    }
    // The window shows just before the message loop starts; until the loop takes its first
    // message, Windows counts the program as hung, and a slow machine can take seconds to get
    // there.
    DWORD_PTR ignored = 0;
    EXPECT_NE(SendMessageTimeoutW(mainWindow_, WM_NULL, 0, 0, SMTO_NORMAL, Scaled(60000), &ignored),
              0)
        << "the program's message loop did not start";
    // Windows lets this process put the window in front only when it may itself (the kit's
    // runner allows it while its console is in front); a test that needs it there skips otherwise.
    if (!showCommand) {
        SetForegroundWindow(mainWindow_);
    }
}

Program::~Program() {
    if (!child_) {
        return;
    }
    const HANDLE process = child_.process.get();
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        EXPECT_TRUE(HeapsAreSound()) << "the program's heap is corrupt";
        for (HWND box : MessageBoxes()) {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process, Scaled(10000)) == WAIT_TIMEOUT) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, Scaled(5000));
        }
    }
}

std::vector<HWND> Program::Controls() const {
    std::vector<HWND> controls;
    for (HWND child = GetWindow(mainWindow_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        controls.push_back(child);
    }
    return controls;
}

std::vector<HWND> Program::MessageBoxes() const {
    return TopLevelWindows(child_.processId, L"#32770");
}

HWND Program::Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(child_.threadId, &info);
    return info.hwndFocus;
}

void Program::Click(HWND button) const {
    DWORD_PTR ignored = 0;
    EXPECT_NE(
        SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, Scaled(20000), &ignored), 0)
        << "the click was not handled";
}

bool Program::Answers() const {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(mainWindow_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, Scaled(5000),
                               &ignored) != 0;
}

void Program::PostClick(HWND button) const {
    PostMessageW(button, BM_CLICK, 0, 0);
}

HWND Program::WaitForMessageBox() const {
    HWND box = nullptr;
    WaitUntil([&] {
        const auto boxes = MessageBoxes();
        box = boxes.empty() ? nullptr : boxes.front();
        return box != nullptr;
    });
    // A box is visible a moment before MessageBoxW has finished showing it: it activates itself
    // after, and a window the test brings to the front meanwhile loses the front to it. A message
    // sent to the box is taken only in its modal loop, once that is done.
    DWORD_PTR ignored = 0;
    if (box != nullptr &&
        SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, Scaled(5000), &ignored) == 0) {
        ADD_FAILURE() << "the error box does not answer: error " << GetLastError();
    }
    return box;
}

std::string WindowName(HWND window) {
    if (window == nullptr) {
        return "no window";
    }
    wchar_t title[256] = {};
    InternalGetWindowText(window, title, static_cast<int>(std::size(title)));
    std::string name = "\"";
    name += Utf8(title);
    name += "\" (";
    name += Utf8(ClassOf(window));
    return name + ")";
}

bool Program::InFront() const {
    DWORD owner = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &owner);
    return child_ && owner == child_.processId;
}

std::optional<std::string> Program::TryPress(std::initializer_list<WORD> keys) const {
    // Real key presses go to whatever window is in front, and Windows restricts which process may
    // put its window there (Microsoft Learn, "SetForegroundWindow"): a console, or the user's
    // own work, may be in front instead of the program.
    if (!InFront()) {
        return "another window was in front: " + WindowName(GetForegroundWindow());
    }
    std::vector<INPUT> inputs;
    auto key = [&](WORD code, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    for (WORD code : keys) {
        key(code, false);
        if (code != VK_SHIFT && code != VK_MENU) {
            key(code, true);
        }
    }
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        if (*it == VK_SHIFT || *it == VK_MENU) {
            key(*it, true);
        }
    }
    // Microsoft Learn, "SendInput": it says how many it put in the input stream; a window of a
    // process of higher integrity in front blocks them all (UIPI), and says nothing of it.
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) {
        return "Windows took " + std::to_string(sent) + " of " + std::to_string(inputs.size()) +
               " key events (error " + std::to_string(GetLastError()) + "), with " +
               WindowName(GetForegroundWindow()) + " in front";
    }
    if (!InFront()) {
        return "another window came to the front as the keys were pressed: " +
               WindowName(GetForegroundWindow());
    }
    return std::nullopt;
}

void SkipForTheForeground(const std::string& why) {
    ::testing::Test::RecordProperty("tavrimo_skip", "no-foreground");
    GTEST_SKIP() << why;
}

bool Program::Press(std::initializer_list<WORD> keys) const {
    const std::optional<std::string> notPressed = TryPress(keys);
    if (notPressed) {
        SkipForTheForeground("the keys could not be pressed into the program: " + *notPressed);
    }
    return !notPressed;
}

void Program::PostKey(WORD key) const {
    const HWND focus = Focus();
    const DWORD press = MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16 | 1; // repeat count 1
    const DWORD release = press | 0xC0000000; // the key was down and is now going up
    PostMessageW(focus, WM_KEYDOWN, key, static_cast<LPARAM>(press));
    PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(release));
}

std::optional<std::string> Program::TryClickAt(POINT point) const {
    // The top-level window there, disabled ones included, which WindowFromPoint passes over.
    const HWND there = ChildWindowFromPointEx(GetDesktopWindow(), point, CWP_SKIPINVISIBLE);
    DWORD owner = 0;
    GetWindowThreadProcessId(there, &owner);
    if (!child_ || owner != child_.processId) {
        return "another window is there: " + WindowName(there);
    }
    // Microsoft Learn, "MOUSEINPUT": absolute coordinates run from 0 to 65535 across the virtual
    // desktop, with MOUSEEVENTF_VIRTUALDESK.
    const auto normalised = [](LONG at, int origin, int size) {
        return static_cast<LONG>(MulDiv(at - origin, 65535, size - 1));
    };
    const auto moveTo = [&](POINT to) {
        INPUT move{};
        move.type = INPUT_MOUSE;
        move.mi.dx = normalised(to.x, GetSystemMetrics(SM_XVIRTUALSCREEN),
                                GetSystemMetrics(SM_CXVIRTUALSCREEN));
        move.mi.dy = normalised(to.y, GetSystemMetrics(SM_YVIRTUALSCREEN),
                                GetSystemMetrics(SM_CYVIRTUALSCREEN));
        move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
        return move;
    };
    // The pointer goes back where it was: it is the user's, and resting on a control it would
    // have Wine follow it (hot tracking) with a timer in the program for as long as it stays.
    POINT before{};
    GetCursorPos(&before);
    INPUT inputs[4] = {moveTo(point), {}, {}, moveTo(before)};
    inputs[1].type = inputs[2].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    const UINT sent = SendInput(std::size(inputs), inputs, sizeof(INPUT));
    if (sent != std::size(inputs)) {
        return "Windows took " + std::to_string(sent) + " of 4 mouse events (error " +
               std::to_string(GetLastError()) + ")";
    }
    return std::nullopt;
}

Program::MainThreadHook Program::Hook(int type, const wchar_t* dll, const char* procedure) const {
    MainThreadHook set;
    set.dll.reset(LoadLibraryW(Beside(dll).c_str()));
    const auto hookProcedure = winlib::FunctionOf<HOOKPROC>(set.dll.get(), procedure);
    set.hook.reset(hookProcedure != nullptr
                       ? SetWindowsHookExW(type, hookProcedure, set.dll.get(), child_.threadId)
                       : nullptr);
    if (!set.hook) {
        ADD_FAILURE() << "cannot set " << Utf8(dll) << "'s hook on the program: error "
                      << GetLastError();
    }
    return set;
}

bool Program::Loads(const std::wstring& dll) const {
    // The program's own main thread loads the DLL, in its message loop, as it takes a message sent
    // to its window: load_probe.dll, set as a hook on that thread ("SetWindowsHookExW function",
    // WH_CALLWNDPROC), reads the DLL's name from memory shared by name, loads it and replies. A
    // thread made in the program from outside, with memory allocated in it, would not do under
    // Wine: a thread of the program makes them, and where none is waiting Wine interrupts one
    // with a signal, which inside the C library's heap breaks that heap (Wine 8, seen while the
    // program drew Chinese text just after it showed).
    const DWORD bytes = static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t));
    const winlib::UniqueObject shared(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes,
                           load_probe::SharedName(child_.processId).c_str()));
    void* const name = shared ? MapViewOfFile(shared.get(), FILE_MAP_WRITE, 0, 0, bytes) : nullptr;
    if (name == nullptr) {
        ADD_FAILURE() << "cannot share the DLL's name with the program: error " << GetLastError();
        return false;
    }
    std::memcpy(name, dll.c_str(), bytes);
    UnmapViewOfFile(name);

    const MainThreadHook hook = Hook(WH_CALLWNDPROC, L"load_probe.dll", load_probe::Hook);
    if (!hook.hook) {
        return false;
    }
    DWORD_PTR reply = 0;
    if (SendMessageTimeoutW(mainWindow_, RegisterWindowMessageW(load_probe::Request), 0, 0,
                            SMTO_ABORTIFHUNG, Scaled(10000), &reply) == 0) {
        ADD_FAILURE() << "the program did not take the request to load a DLL: error "
                      << GetLastError();
        return false;
    }
    EXPECT_TRUE(reply == load_probe::Loaded || reply == load_probe::NotLoaded)
        << "the probe in the program answered " << reply;
    return reply == load_probe::Loaded;
}

bool Program::HeapsAreSound() const {
    // DllMain refuses the load when a heap is corrupt.
    return Loads(Beside(L"heap_check.dll"));
}

Program::Usage Program::Holds() const {
    // The commit charge, which is the private bytes; Wine leaves PrivateUsage at 0.
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    EXPECT_TRUE(GetProcessMemoryInfo(child_.process.get(), &memory, sizeof(memory)))
        << "error " << GetLastError();
    DWORD handles = 0;
    GetProcessHandleCount(child_.process.get(), &handles);
    return {memory.PagefileUsage, handles, GetGuiResources(child_.process.get(), GR_GDIOBJECTS),
            GetGuiResources(child_.process.get(), GR_USEROBJECTS)};
}

std::optional<DWORD> Program::WaitForExit(DWORD milliseconds) {
    if (WaitForSingleObject(child_.process.get(), Scaled(milliseconds)) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(child_.process.get(), &code);
    return code;
}

NewProcesses::NewProcesses() : before_(ProcessIds()) {}

std::vector<NewProcesses::Process> NewProcesses::Named(const std::wstring& exeName) {
    // An ID not there before names a process started since, as long as it is held from then on.
    for (DWORD id : ProcessIds()) {
        if (std::find(before_.begin(), before_.end(), id) != before_.end() ||
            found_.count(id) != 0) {
            continue;
        }
        winlib::UniqueObject process(OpenProcess(
            PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
        wchar_t image[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (!process || !QueryFullProcessImageNameW(process.get(), 0, image, &size)) {
            continue; // already gone, or not ours to see
        }
        found_[id] = {std::move(process), std::wstring(image, size), {}};
    }
    std::vector<Process> named;
    for (auto& [id, held] : found_) {
        if (held.image.size() < exeName.size() ||
            _wcsicmp(held.image.c_str() + held.image.size() - exeName.size(), exeName.c_str()) !=
                0) {
            continue;
        }
        if (held.commandLine.empty()) {
            held.commandLine = CommandLineOf(id, held.process.get());
        }
        named.push_back({held.process.get(), held.image, held.commandLine});
    }
    return named;
}

void AwaitEnd(const std::vector<NewProcesses::Process>& processes, bool terminate) {
    for (const auto& started : processes) {
        if (terminate) {
            TerminateProcess(started.handle, 0);
        }
        EXPECT_EQ(WaitForSingleObject(started.handle, Scaled(10000)), WAIT_OBJECT_0);
    }
}
