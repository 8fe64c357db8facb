#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "winlib/UniqueHandle.h"

// Drives the real program from another process, as a user would meet it: starts it, finds its
// windows, reads their texts, clicks and types. Closes or ends it when done, after checking its
// heaps. The program and whatever it starts run in a job that ends with this object, or with
// the test process if that is killed, so that nothing a test started outlives it. Real key
// presses go only to the program's own window, once Windows has let it come to the front.
class Program {
public:
    // Starts Tavrimo.exe, from beside the test program, in currentDirectory; showCommand goes
    // into its start-up information. Waits until its main window is visible, then asks for it to
    // be in front, unless a show command of its own was given.
    explicit Program(const std::wstring& currentDirectory,
                     std::optional<WORD> showCommand = std::nullopt);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] HWND MainWindow() const noexcept { return mainWindow_; }
    // Child windows in Z order, which is the tab order.
    [[nodiscard]] std::vector<HWND> Controls() const;
    [[nodiscard]] std::vector<HWND> MessageBoxes() const;
    [[nodiscard]] HWND Focus() const;

    // A click that must finish without a message box: returns once it has been handled.
    void Click(HWND button) const;
    // True when the main window handles a message within a few seconds.
    [[nodiscard]] bool Answers() const;
    // A click that may show a message box: returns at once.
    void PostClick(HWND button) const;
    // Waits for a message box of the program and returns it once its modal loop runs, or null.
    HWND WaitForMessageBox() const;
    // Whether a window of the program is in front, where real key presses go.
    [[nodiscard]] bool InFront() const;
    // Presses keys for real, into the program's active window: virtual-key codes, pressed and
    // released in order; VK_SHIFT and VK_MENU stay down until the others are released. Presses
    // nothing when another window is in front. Why it pressed nothing, or not all, or why the
    // program was no longer in front afterwards; nothing when the keys went to the program.
    [[nodiscard]] std::optional<std::string> TryPress(std::initializer_list<WORD> keys) const;
    // The same, for a test that needs the keys pressed: where Windows keeps the program from the
    // front, the test is skipped with the reason, of the kind "no-foreground" (the property
    // tavrimo_skip), and false returned: the test then returns.
    [[nodiscard]] bool Press(std::initializer_list<WORD> keys) const;
    // Posts a key press and release to the control that has the focus, as the keyboard driver
    // queues them: they go through the program's own message loop.
    void PostKey(WORD key) const;
    // Clicks the left mouse button for real at a point of the screen, where a window of the
    // program is the one on top there, and puts the pointer back; clicks nothing where another is.
    // Why it clicked nothing; nothing when it clicked.
    [[nodiscard]] std::optional<std::string> TryClickAt(POINT point) const;

    // A hook set on the program's main thread ("SetWindowsHookExW function"), with the DLL beside
    // the test program that has its procedure, which it holds loaded; no hook (and a failure of
    // the test) where it could not be set.
    struct MainThreadHook {
        winlib::UniqueModule dll;
        winlib::UniqueHook hook;
    };
    [[nodiscard]] MainThreadHook Hook(int type, const wchar_t* dll, const char* procedure) const;

    // Has the program's main thread load a DLL, by name or by path, as it takes a message; true if
    // the DLL is then loaded in it.
    [[nodiscard]] bool Loads(const std::wstring& dll) const;
    // Whether the program's heaps pass the heap manager's check: a small DLL loaded into it
    // checks them from inside.
    [[nodiscard]] bool HeapsAreSound() const;

    // What the program holds: its private bytes, and its handles and GDI and USER objects where
    // the system reports them for another process (Wine reports 0).
    struct Usage {
        SIZE_T privateBytes;
        DWORD handles;
        DWORD gdiObjects;
        DWORD userObjects;
    };
    [[nodiscard]] Usage Holds() const;

    // Waits for the process to end and returns its exit code, or nothing on a time-out (scaled).
    [[nodiscard]] std::optional<DWORD> WaitForExit(DWORD milliseconds = 10000);

private:
    child::JobProcess child_; // the program, in a job that ends it and all it started
    HWND mainWindow_ = nullptr;
};

// Skips the test for want of the front, of the kind "no-foreground" (the property tavrimo_skip,
// which the kit's runner reads): where Windows keeps the test's windows or the program's from it.
// The test then returns.
void SkipForTheForeground(const std::string& why);

[[nodiscard]] std::wstring TextOf(HWND window);
[[nodiscard]] std::wstring ClassOf(HWND window);
// A window's title and class, as a test's message names it.
[[nodiscard]] std::string WindowName(HWND window);

// Processes started after this object was made, with their image path and command line. Each is
// held by a handle opened as it was found, while it ran: a process ID names a process only while
// the process lives, and another may have it afterwards (Microsoft Learn, "Process Handles and
// Identifiers"); the handle names the same process until it is closed.
class NewProcesses {
public:
    NewProcesses();
    struct Process {
        HANDLE handle; // this object's: to wait for the process and end it
        std::wstring image;
        std::wstring commandLine;
    };
    // Those found so far whose image path ends in exeName. Their handles are valid while this
    // object lives.
    [[nodiscard]] std::vector<Process> Named(const std::wstring& exeName);

private:
    struct Held {
        winlib::UniqueObject process;
        std::wstring image;
        std::wstring commandLine;
    };
    std::vector<DWORD> before_;
    std::map<DWORD, Held> found_; // by ID, which none other can have while it is held
};

// Waits until the processes a test has set off are gone, ending them first if asked to (the
// Explorer windows stay open otherwise): until then their current folder, the test's scratch
// folder, cannot be removed.
void AwaitEnd(const std::vector<NewProcesses::Process>& processes, bool terminate);
