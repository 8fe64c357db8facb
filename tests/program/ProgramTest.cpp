// The real program, through its real window: what a user sees, types and clicks. Under Wine here,
// and on Windows itself through the test kit; where the two differ, each test expects what the
// system it runs on does.
#include <objbase.h>
#include <ole2.h>
// Active Accessibility's interfaces, and the annotation service's, defined here.
#include <initguid.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "Footprint.h"
#include "Program.h"
#include "TestBed.h"
#include "support/ChildProcess.h"
#include "support/Layout.h"
#include "support/Platform.h"
#include "support/ShellFolderFixture.h"
#include "support/Utf.h"
#include "support/Wait.h"
#include "winlib/SystemLibraries.h"
#include "winlib/UniqueHandle.h"

namespace {

namespace fs = std::filesystem;

const std::wstring Name = L"\u4E0A\u5E1D\u6A21\u5F0F.{ED7BA470-8E54-465E-825C-99712043E01C}";

class KeyCountingWindow;

class ProgramTest : public ShellFolderFixture {
protected:
    void SetUp() override {
        ShellFolderFixture::SetUp();
        desktop = scratch / L"Desktop";
        templates = scratch / L"My Templates";
        fs::create_directories(desktop);
        fs::create_directories(templates);
    }

    // Starts the program, then points its registry values at the scratch folders: the desktop
    // that Wine starts along with the first window rewrites the Shell Folders key.
    std::unique_ptr<Program> Start(std::optional<WORD> showCommand = std::nullopt) {
        auto program = std::make_unique<Program>(scratch.wstring(), showCommand);
        SetString(L"Desktop", desktop.wstring());
        SetString(L"Templates", templates.wstring());
        return program;
    }

    HWND Button(const Program& program, int index) const { return program.Controls().at(index); }

    // Checks that exactly one error box is up, with this text, and dismisses it.
    void ExpectOneErrorBox(const Program& program, const std::wstring& text) const {
        const HWND box = program.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << "no error box";
        EXPECT_EQ(TextOf(box), L"Tavrimo");
        EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), text);
        EXPECT_EQ(program.MessageBoxes().size(), 1u);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(WaitUntil([&] { return program.MessageBoxes().empty(); }));
    }

    // The program with the box of a failing Create on desktop up, shown while this test's own
    // window was in front (ErrorBoxBehindAnotherWindow, below). The box is null where the test
    // was skipped or has failed already.
    struct ErrorBoxUp {
        std::unique_ptr<Program> program;
        HWND form = nullptr;
        HWND box = nullptr;
    };
    ErrorBoxUp StartWithAnErrorBoxUp(const KeyCountingWindow& other);

    fs::path desktop;
    fs::path templates;
};

TEST_F(ProgramTest, WindowAsTheUserMeetsIt) {
    const auto started = Start();
    Program& program = *started;
    const HWND window = program.MainWindow();
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(TextOf(window), L"Tavrimo");
    // The design's sizes at 96 pixels per inch, scaled as the window is at its monitor's.
    const int textHeight = layout::TahomaTextHeight(
        MulDiv(-11, static_cast<int>(layout::PixelsPerInchOf(window)), 96));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_PRED3(layout::IsScaled, client.right, layout::Client.cx, textHeight);
    EXPECT_PRED3(layout::IsScaled, client.bottom, layout::Client.cy, textHeight);

    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX) << "cannot be maximised";
    EXPECT_FALSE(style & WS_THICKFRAME) << "cannot be resized";

    RECT frame;
    GetWindowRect(window, &frame);
    // Centred on the whole desktop, whose origin is the main monitor's top left only where no
    // monitor lies left of or above it.
    const int screenLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int screenTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int screenWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    EXPECT_LE(std::abs(frame.left + frame.right - (2 * screenLeft + screenWidth)), 1)
        << "centred across";
    EXPECT_LE(std::abs(frame.top + frame.bottom - (2 * screenTop + screenHeight)), 1)
        << "centred down";

    struct Expected {
        const wchar_t* className;
        std::wstring text;
    };
    const Expected controls[] = {
        {L"Button", L"桌面生成【上帝模式】快捷方式"},
        {L"Edit", L"上帝模式，,即\"God Mode”，或称为“完全控制面板”。是Windows 7系统中隐藏的一个\r\n"
                  L"简单的文件夹窗口，但包含了几乎所有Win 7系统的设置，如控制面板的功能、界\r\n"
                  L"面个性化、辅助功能选项等方方面面的控制设置，用户只需通过这一个窗口就能实\r\n"
                  L"现所有的操控，而不必再去为调整一个小小的系统设置细想半天究竟该在什么地方\r\n"
                  L"去打开设置窗口。此功能同样适用于Win 8操作系统。"},
        {L"Button", L"更多实用工具"},
        {L"Button", L"直接打开【上帝模式】"},
        {L"Button", L"退出"},
    };
    const std::vector<HWND> children = program.Controls();
    ASSERT_EQ(children.size(), std::size(controls));
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        const HWND child = children[i];
        EXPECT_EQ(_wcsicmp(ClassOf(child).c_str(), controls[i].className), 0) << ClassOf(child);
        EXPECT_EQ(TextOf(child), controls[i].text);
        RECT bounds;
        GetWindowRect(child, &bounds);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&bounds), 2);
        const RECT& design = layout::Controls[i].bounds;
        EXPECT_PRED3(layout::IsScaled, bounds.left, design.left, textHeight);
        EXPECT_PRED3(layout::IsScaled, bounds.top, design.top, textHeight);
        EXPECT_PRED3(layout::IsScaled, bounds.right - bounds.left, design.right - design.left,
                     textHeight);
        EXPECT_PRED3(layout::IsScaled, bounds.bottom - bounds.top, design.bottom - design.top,
                     textHeight);
        const LONG childStyle = GetWindowLongW(child, GWL_STYLE);
        EXPECT_TRUE(childStyle & WS_TABSTOP);
        if (i != 1) {
            // Which one has the default look depends on the focus (ProgramKeyTest).
            const LONG type = childStyle & BS_TYPEMASK;
            EXPECT_TRUE(type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) << "a push button";
        }
    }

    const LONG memo = GetWindowLongW(children[1], GWL_STYLE);
    EXPECT_TRUE(memo & ES_MULTILINE);
    EXPECT_TRUE(memo & ES_WANTRETURN);
    EXPECT_TRUE(memo & WS_VSCROLL);
    EXPECT_FALSE(memo & WS_HSCROLL);
    EXPECT_FALSE(memo & ES_AUTOHSCROLL) << "words wrap";
    EXPECT_FALSE(memo & ES_READONLY);
}

TEST_F(ProgramTest, TabMovesThroughTheControlsAndOutOfTheMemo) {
    const auto started = Start();
    Program& program = *started;
    const std::vector<HWND> c = program.Controls();
    ASSERT_EQ(c.size(), 5u);
    ASSERT_TRUE(WaitUntil([&] { return program.Focus() == c[0]; })) << "Button1 starts focused";

    const std::wstring memoText = TextOf(c[1]);
    for (HWND next : {c[1], c[2], c[3], c[4], c[0]}) {
        if (!program.Press({VK_TAB})) {
            return;
        }
        EXPECT_TRUE(WaitUntil([&] { return program.Focus() == next; }))
            << "focus on " << program.Focus() << ", expected " << next;
    }
    if (!program.Press({VK_SHIFT, VK_TAB})) {
        return;
    }
    EXPECT_TRUE(WaitUntil([&] { return program.Focus() == c[4]; })) << "Shift+Tab goes back";
    EXPECT_EQ(TextOf(c[1]), memoText) << "Tab typed into the memo";
}

// A window of the test's own that counts the keys it is given.
class KeyCountingWindow {
public:
    KeyCountingWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TavrimoTestKeys";
        RegisterClassW(&windowClass);
        window_.reset(CreateWindowExW(0, L"TavrimoTestKeys", L"Tavrimo test: not the program",
                                      WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 120, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr));
        SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&keys_));
    }
    [[nodiscard]] HWND Handle() const { return window_.get(); }
    // The keys it got, once what was queued for it has arrived.
    [[nodiscard]] int KeysReceived() {
        const ULONGLONG until = GetTickCount64() + Scaled(500);
        while (GetTickCount64() < until) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(10);
        }
        return keys_;
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept {
        if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
            if (auto* keys = reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
                ++*keys;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    int keys_ = 0;
    winlib::UniqueWindow window_;
};

// Real key presses go to the window in front: with another one there, nothing is pressed, and
// the driver says which window it was.
TEST_F(ProgramTest, KeysAreNeverPressedIntoAnotherWindow) {
    const auto started = Start();
    Program& program = *started;
    ASSERT_NE(program.MainWindow(), nullptr);
    KeyCountingWindow other;
    ASSERT_NE(other.Handle(), nullptr);
    SetForegroundWindow(other.Handle());
    if (!WaitUntil([&] { return !program.InFront(); }, 5000)) {
        // Windows may refuse this process the front: the program steps back from it instead.
        PostMessageW(program.MainWindow(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_TRUE(WaitUntil([&] { return !program.InFront(); }));
    }
    const std::string front = WindowName(GetForegroundWindow());
    EXPECT_EQ(program.TryPress({VK_TAB}), "another window was in front: " + front);
    EXPECT_EQ(other.KeysReceived(), 0) << "a key reached " << front;
}

// What a key pressed on the focused control must lead to.
enum class KeyEffect { MakesDesktopFolder, EndsProgram, NewLineInMemo, Nothing };

struct KeyCase {
    const char* name;
    WORD key;
    std::size_t control; // in tab order: Button1, Memo1, Button2, Button3, Button4
    KeyEffect effect;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramKeyTest : public ProgramTest, public ::testing::WithParamInterface<KeyCase> {};

// Keys as on any Windows dialog that has neither a default nor a cancel button: Enter and Space
// press the focused button, Esc does nothing, and the text box takes Return as a new line.
TEST_P(ProgramKeyTest, KeyOnTheFocusedControl) {
    const KeyCase& c = GetParam();
    const auto started = Start();
    Program& program = *started;
    const std::vector<HWND> controls = program.Controls();
    ASSERT_EQ(controls.size(), 5u);
    const HWND memo = controls[1];
    ASSERT_TRUE(WaitUntil([&] { return program.Focus() == controls[0]; }));
    for (std::size_t i = 1; i <= c.control; ++i) {
        program.PostKey(VK_TAB);
        ASSERT_TRUE(WaitUntil([&] { return program.Focus() == controls[i]; }));
    }
    // The focus is seen to move before the program has finished handling the move.
    ASSERT_TRUE(program.Answers());
    for (std::size_t i : {0, 2, 3, 4}) {
        EXPECT_EQ(GetWindowLongW(controls[i], GWL_STYLE) & BS_TYPEMASK,
                  i == c.control ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)
            << "only the focused button looks like the default one; button " << i;
    }
    // Tab selected the whole text: put the caret at its end instead.
    const std::wstring memoText = TextOf(memo);
    SendMessageW(memo, EM_SETSEL, memoText.size(), memoText.size());

    program.PostKey(c.key);
    switch (c.effect) {
    case KeyEffect::EndsProgram:
        EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0));
        return;
    case KeyEffect::MakesDesktopFolder:
        EXPECT_TRUE(WaitUntil([&] { return fs::is_directory(desktop / Name); }));
        break;
    case KeyEffect::NewLineInMemo:
        EXPECT_TRUE(WaitUntil([&] { return TextOf(memo) == memoText + L"\r\n"; }));
        break;
    case KeyEffect::Nothing:
        break;
    }
    // Two more Tabs, each handled after whatever the key set off (a posted WM_CLOSE included):
    // the program is still there and still takes keys.
    for (std::size_t step = 1; step <= 2; ++step) {
        const HWND next = controls[(c.control + step) % controls.size()];
        program.PostKey(VK_TAB);
        ASSERT_TRUE(WaitUntil([&] { return program.Focus() == next; }))
            << "the program no longer takes keys";
    }
    EXPECT_EQ(program.WaitForExit(0), std::nullopt) << "the program ended";
    EXPECT_TRUE(program.MessageBoxes().empty());
    EXPECT_EQ(fs::exists(desktop / Name), c.effect == KeyEffect::MakesDesktopFolder);
    EXPECT_FALSE(fs::exists(templates / Name));
    if (c.effect != KeyEffect::NewLineInMemo) {
        EXPECT_EQ(TextOf(memo), memoText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ProgramKeyTest,
    ::testing::Values(KeyCase{"EnterOnButton1", VK_RETURN, 0, KeyEffect::MakesDesktopFolder},
                      KeyCase{"SpaceOnButton1", VK_SPACE, 0, KeyEffect::MakesDesktopFolder},
                      KeyCase{"EnterOnExit", VK_RETURN, 4, KeyEffect::EndsProgram},
                      KeyCase{"EscapeOnButton1", VK_ESCAPE, 0, KeyEffect::Nothing},
                      KeyCase{"EscapeOnExit", VK_ESCAPE, 4, KeyEffect::Nothing},
                      KeyCase{"EscapeInMemo", VK_ESCAPE, 1, KeyEffect::Nothing},
                      KeyCase{"EnterInMemo", VK_RETURN, 1, KeyEffect::NewLineInMemo}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, CreateOnDesktopMakesTheFolderOnceAndShowsNothing) {
    const auto started = Start();
    Program& program = *started;
    program.Click(Button(program, 0));
    ASSERT_TRUE(fs::is_directory(desktop / Name));
    std::ofstream(desktop / Name / L"kept.txt") << "kept";

    program.Click(Button(program, 0));
    EXPECT_TRUE(fs::exists(desktop / Name / L"kept.txt"));
    EXPECT_TRUE(program.MessageBoxes().empty());
    EXPECT_FALSE(fs::exists(templates / Name)) << "the templates folder was touched";
}

// The windows of Explorer's folder views.
std::set<HWND> FolderWindows() {
    std::set<HWND> windows;
    for (HWND window = FindWindowExW(nullptr, nullptr, L"CabinetWClass", nullptr);
         window != nullptr; window = FindWindowExW(nullptr, window, L"CabinetWClass", nullptr)) {
        windows.insert(window);
    }
    return windows;
}

// A folder window that was not there before and shows the God Mode folder, whose name Explorer
// shows without its class identifier; null if there is none.
HWND NewGodModeWindow(const std::set<HWND>& before) {
    for (HWND window : FolderWindows()) {
        wchar_t title[256] = {};
        InternalGetWindowText(window, title, static_cast<int>(std::size(title)));
        if (before.count(window) == 0 &&
            std::wstring(title).find(L"\u4E0A\u5E1D\u6A21\u5F0F") == 0) {
            return window;
        }
    }
    return nullptr;
}

TEST_F(ProgramTest, OpenDirectlyMakesTheTemplatesFolderAndStartsExplorerOnIt) {
    const auto started = Start();
    Program& program = *started;
    NewProcesses processes;
    const std::set<HWND> windowsBefore = FolderWindows();
    program.Click(Button(program, 3));
    EXPECT_TRUE(fs::is_directory(templates / Name));
    EXPECT_FALSE(fs::exists(desktop / Name)) << "the desktop was touched";

    // Windows' Explorer hands the folder over to the shell's Explorer and exits within moments,
    // often before its command line can be read: then the shell's new window showing the folder
    // is as good. Wine's Explorer stays, with its command line.
    std::vector<NewProcesses::Process> explorers;
    HWND handedOver = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        explorers = processes.Named(L"\\explorer.exe");
        std::erase_if(explorers, [](const auto& explorer) { return explorer.commandLine.empty(); });
        handedOver = platform::UnderWine() ? nullptr : NewGodModeWindow(windowsBefore);
        return !explorers.empty() || handedOver != nullptr;
    })) << "Explorer was not started";
    if (!explorers.empty()) {
        const auto& explorer = explorers.front();
        wchar_t windows[MAX_PATH];
        GetSystemWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring launched = std::wstring(windows) + L"\\explorer.exe";
        const std::wstring parameter = L" " + (templates / Name).wstring();
        std::wstring commandLine = explorer.commandLine;
        CharLowerW(commandLine.data());
        std::wstring expectedStart = launched;
        CharLowerW(expectedStart.data());
        EXPECT_TRUE(commandLine.starts_with(expectedStart) ||
                    commandLine.starts_with(L"\"" + expectedStart + L"\""))
            << "Explorer from the Windows directory, by its full path";
        EXPECT_TRUE(explorer.commandLine.ends_with(parameter))
            << "the folder is the one unquoted parameter";
        AwaitEnd(explorers, true);
    }
    // The window the click opened in the shell's Explorer, which ending the one started leaves.
    if (!platform::UnderWine() &&
        (handedOver != nullptr ||
         WaitUntil([&] { return (handedOver = NewGodModeWindow(windowsBefore)) != nullptr; },
                   5000))) {
        PostMessageW(handedOver, WM_CLOSE, 0, 0);
    }
}

TEST_F(ProgramTest, MoreToolsHandsTheLinkToTheBrowser) {
    const auto started = Start();
    Program& program = *started;
    LinkWatch browser;
    program.Click(Button(program, 2));
    std::string link;
    EXPECT_TRUE(WaitUntil([&] { return !(link = browser.Link()).empty(); }))
        << "no link reached the browser";
    EXPECT_EQ(link, "http://" TAVRIMO_TOOLS_HOST "/?qq=Tavrimo1.0");
    EXPECT_TRUE(program.MessageBoxes().empty());
}

TEST_F(ProgramTest, WritesNothingButTheFoldersItMakes) {
    // On Windows the browser and Explorer are Windows' own programs, with records of their own.
    const bool launches = platform::UnderWine();
    const auto started = Start();
    Program& program = *started;
    // The browser's stand-in is the test bed's: its setting is in place before the outlines,
    // whichever test set it first.
    std::optional<LinkWatch> browser;
    if (launches) {
        browser.emplace();
    }
    const std::set<std::wstring> registryBefore = RegistryOutline();
    const std::set<std::wstring> driveBefore = DriveOutline(scratch);

    NewProcesses processes;
    program.Click(Button(program, 0));
    program.Click(Button(program, 0));
    if (launches) {
        program.Click(Button(program, 2));
        EXPECT_TRUE(WaitUntil([&] { return !browser->Link().empty(); }))
            << "no link reached the browser";
        browser.reset();
        program.Click(Button(program, 3));
        program.Click(Button(program, 3));
        EXPECT_TRUE(WaitUntil([&] { return processes.Named(L"\\explorer.exe").size() == 2; }));
        AwaitEnd(processes.Named(L"\\explorer.exe"), true);
    }
    program.PostClick(Button(program, 4));
    ASSERT_EQ(program.WaitForExit(), std::optional<DWORD>(0));

    const std::set<std::wstring> driveAfter = DriveOutline(scratch);
    EXPECT_EQ(Changes(registryBefore, RegistryOutline()), std::vector<std::wstring>{});
    std::vector<std::wstring> made = {L"+ " +
                                      (desktop / Name).lexically_relative(L"C:\\").wstring()};
    if (launches) {
        made.push_back(L"+ " + (templates / Name).lexically_relative(L"C:\\").wstring());
    }
    EXPECT_EQ(Changes(driveBefore, driveAfter), made);
}

TEST_F(ProgramTest, FailingCommandsShowOneBoxEachAndTheWindowKeepsWorking) {
    std::ofstream(desktop / Name) << "a file with the folder's name";
    std::ofstream(templates / Name) << "a file with the folder's name";
    const auto started = Start();
    Program& program = *started;
    for (int button : {0, 0, 3, 0, 3, 3}) {
        SCOPED_TRACE(button);
        program.PostClick(Button(program, button));
        ExpectOneErrorBox(program, L"I/O error 183.");
        EXPECT_TRUE(program.Answers());
    }
    // The failed commands changed nothing, and the next one that can work does.
    fs::remove(desktop / Name);
    program.Click(Button(program, 0));
    EXPECT_TRUE(fs::is_directory(desktop / Name));
    EXPECT_TRUE(fs::is_regular_file(templates / Name));
}

// A failing command whose box comes while another program's window is in front (one of the
// test's own, as when a slow network folder keeps the command busy and the user turns to other
// work): the box is then owned by the application's hidden window. The click reaches the form
// as the form's WM_COMMAND from Button1, which brings nothing to the front: a click on the button
// itself would. The box, or null where the test's window could not come to the front (the test
// is then skipped) or no box came (the test has then failed).
HWND ErrorBoxBehindAnotherWindow(const Program& program, const KeyCountingWindow& other) {
    SetForegroundWindow(other.Handle());
    if (!WaitUntil([&] { return GetForegroundWindow() == other.Handle(); }, 5000)) {
        SkipForTheForeground("this test's own window could not come to the front: " +
                             WindowName(GetForegroundWindow()) + " is there");
        return nullptr;
    }
    const HWND form = program.MainWindow();
    const HWND button1 = program.Controls().at(0);
    PostMessageW(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button1), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button1));
    const HWND box = program.WaitForMessageBox();
    EXPECT_NE(box, nullptr) << "no error box";
    if (box != nullptr && ClassOf(GetWindow(box, GW_OWNER)) != L"TApplication") {
        ADD_FAILURE() << "the box is the form's: the form was in front after all";
        return nullptr;
    }
    return box;
}

ProgramTest::ErrorBoxUp ProgramTest::StartWithAnErrorBoxUp(const KeyCountingWindow& other) {
    std::ofstream(desktop / Name) << "a file with the folder's name: Create on desktop fails";
    ErrorBoxUp up{Start()};
    up.form = up.program->MainWindow();
    EXPECT_NE(up.form, nullptr) << "no main window";
    EXPECT_NE(other.Handle(), nullptr) << "this test's own window was not made";
    if (up.form != nullptr && other.Handle() != nullptr) {
        up.box = ErrorBoxBehindAnotherWindow(*up.program, other);
    }
    return up;
}

// An error box holds the whole program while it is up, whatever was in front when the failing
// command ended: the box owned by the application's hidden window disables that window alone
// ("MessageBox function"). A real click on the form may start no other command and show no second
// box, but bring the box to the front; once the box is closed, the same click, made as the first
// with the test's window in front, starts the command again.
TEST_F(ProgramTest, AnErrorBoxHoldsTheWholeProgramWhileItIsUp) {
    KeyCountingWindow other;
    const ErrorBoxUp up = StartWithAnErrorBoxUp(other);
    if (up.box == nullptr) {
        return;
    }
    Program& program = *up.program;
    const HWND form = up.form;
    const HWND box = up.box;
    const HWND button1 = Button(program, 0);
    EXPECT_FALSE(IsWindowEnabled(form)) << "the form takes input behind the box";
    const auto oneBoxOnly = [&] {
        return !WaitUntil([&] { return program.MessageBoxes().size() > 1; }, 2000);
    };

    // A click on Button1, near its left end, with the box moved off it.
    RECT button;
    GetWindowRect(button1, &button);
    const POINT point{button.left + 10, (button.top + button.bottom) / 2};
    RECT boxBounds;
    GetWindowRect(box, &boxBounds);
    if (PtInRect(&boxBounds, point)) {
        SetWindowPos(box, nullptr, boxBounds.left, button.bottom + 20, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Each click is made with the test's window in front, so that the two differ only in
    // whether the form is held.
    const auto clickWithTheTestsWindowInFront = [&] {
        SetForegroundWindow(other.Handle());
        if (!WaitUntil([&] { return GetForegroundWindow() == other.Handle(); }, 5000)) {
            return std::optional<std::string>("this test's window did not come to the front: " +
                                              WindowName(GetForegroundWindow()) + " is there");
        }
        return program.TryClickAt(point);
    };
    const std::optional<std::string> notClicked = clickWithTheTestsWindowInFront();
    ASSERT_FALSE(notClicked) << *notClicked;
    EXPECT_TRUE(oneBoxOnly()) << "a click on the form behind the box ran its command";
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == box; }))
        << "the click did not bring the box to the front: " << WindowName(GetForegroundWindow())
        << " is there";
    // Keys cannot reach the form either: activated, it hands the activation to the box
    // (ActivatingTheFormBringsItsErrorBoxToTheFront).
    EXPECT_EQ(program.MessageBoxes(), std::vector<HWND>{box});

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitUntil([&] { return program.MessageBoxes().empty(); }));
    // The box is gone a moment before the error display returns and gives the input back.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(form) != FALSE; }))
        << "the form was not given back its input";
    // The box was in front as it went: the user is handed back to the form.
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == form; }))
        << WindowName(GetForegroundWindow()) << " is in front after the box, not the form";
    const std::optional<std::string> notClickedAgain = clickWithTheTestsWindowInFront();
    ASSERT_FALSE(notClickedAgain) << *notClickedAgain;
    ExpectOneErrorBox(program, L"I/O error 183.");
}

// When the box goes, the form has the keyboard again: it is in front, its focus where it was
// (Button1, whose click showed the box), and Tab moves it on.
void ExpectTheKeyboardBackOnTheFormAfterEnterOnTheBox(const Program& program, HWND form, HWND box) {
    if (!WaitUntil([&] { return GetForegroundWindow() == box; }, 5000)) {
        SkipForTheForeground("the error box did not come to the front: " +
                             WindowName(GetForegroundWindow()) + " is there");
        return;
    }
    if (!program.Press({VK_RETURN})) {
        return;
    }
    ASSERT_TRUE(WaitUntil([&] { return program.MessageBoxes().empty(); })) << "Enter left the box";
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == form; }))
        << WindowName(GetForegroundWindow()) << " is in front, not the form";
    const std::vector<HWND> controls = program.Controls();
    EXPECT_TRUE(WaitUntil([&] { return program.Focus() == controls.at(0); }))
        << "the focus is not back on Button1";
    if (!program.Press({VK_TAB})) {
        return;
    }
    EXPECT_TRUE(WaitUntil([&] { return program.Focus() == controls.at(1); }))
        << "Tab did not move the focus to Memo1";
}

// Under Wine, Windows gives the activation back to the box's owner, the hidden application window,
// while the form is still disabled.
TEST_F(ProgramTest, AfterAnErrorBoxTheFormHasTheKeyboardAgain) {
    KeyCountingWindow other;
    const ErrorBoxUp up = StartWithAnErrorBoxUp(other);
    if (up.box != nullptr) {
        ExpectTheKeyboardBackOnTheFormAfterEnterOnTheBox(*up.program, up.form, up.box);
    }
}

// Windows may activate no window of the program as the box goes: the next in Alt+Esc order,
// which the hidden owner is not in ("Window Features"). A hook on the program's thread keeps the
// activation from the hidden window.
TEST_F(ProgramTest, AfterAnErrorBoxTheFormHasTheKeyboardAgainThoughItsOwnerIsNeverActivated) {
    KeyCountingWindow other;
    const ErrorBoxUp up = StartWithAnErrorBoxUp(other);
    if (up.box == nullptr) {
        return;
    }
    const Program::MainThreadHook inactive =
        up.program->Hook(WH_CBT, L"inactive_owner.dll", "KeepApplicationWindowInactive");
    if (inactive.hook) {
        ExpectTheKeyboardBackOnTheFormAfterEnterOnTheBox(*up.program, up.form, up.box);
    }
}

// With the box up and another program's window in front, activating the form (as its taskbar
// button or Alt+Tab does) brings the box to the front: the form takes no input until it is gone,
// and the box is not one of the form's own popups, which Windows would bring up with it.
TEST_F(ProgramTest, ActivatingTheFormBringsItsErrorBoxToTheFront) {
    KeyCountingWindow other;
    const ErrorBoxUp up = StartWithAnErrorBoxUp(other);
    if (up.box == nullptr) {
        return;
    }
    Program& program = *up.program;
    const HWND form = up.form;
    const HWND box = up.box;
    SetForegroundWindow(other.Handle());
    if (!WaitUntil([&] { return GetForegroundWindow() == other.Handle(); }, 5000)) {
        SkipForTheForeground("this test's own window could not come to the front again: " +
                             WindowName(GetForegroundWindow()) + " is there");
        return;
    }
    SetForegroundWindow(form);
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == box; }))
        << WindowName(GetForegroundWindow()) << " is in front, not the box";
    EXPECT_EQ(program.MessageBoxes(), std::vector<HWND>{box});
}

// The name Active Accessibility gives a window's own object, as a screen reader reads it
// ("AccessibleObjectFromWindow function", "IAccessible::get_accName"); nothing where there is none.
std::optional<std::wstring> AccessibleNameOf(HWND window) {
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&accessible)))) {
        return std::nullopt;
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT read = accessible->get_accName(self, &name);
    accessible->Release();
    std::optional<std::wstring> result;
    if (read == S_OK && name != nullptr) {
        result = std::wstring(name, SysStringLen(name));
    }
    SysFreeString(name);
    return result;
}

// The name UI Automation gives a window's element, as a screen reader that uses it reads it, or
// nothing where there is none; where this Windows has no UI Automation (uiautomationcore.dll, from
// Windows 7), whether it was available is false. Its flat client functions, looked up by name:
// "UiaNodeFromHandle function", "UiaGetPropertyValue function", "UiaNodeRelease function".
struct UiaName {
    bool available = false;
    std::optional<std::wstring> name;
};
UiaName UiaNameOf(HWND window) {
    struct Node;
    using NodeFromHandle = HRESULT(WINAPI*)(HWND, Node**);
    using GetPropertyValue = HRESULT(WINAPI*)(Node*, int, VARIANT*);
    using NodeRelease = BOOL(WINAPI*)(Node*);
    constexpr int NameProperty = 30005; // UIA_NamePropertyId
    const HMODULE core = winlib::LoadSystemLibrary(L"uiautomationcore.dll");
    const auto fromHandle = winlib::FunctionOf<NodeFromHandle>(core, "UiaNodeFromHandle");
    const auto property = winlib::FunctionOf<GetPropertyValue>(core, "UiaGetPropertyValue");
    const auto release = winlib::FunctionOf<NodeRelease>(core, "UiaNodeRelease");
    UiaName read;
    read.available = fromHandle != nullptr && property != nullptr && release != nullptr;
    Node* node = nullptr;
    if (!read.available || FAILED(fromHandle(window, &node)) || node == nullptr) {
        return read;
    }
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(property(node, NameProperty, &value)) && value.vt == VT_BSTR &&
        value.bstrVal != nullptr) {
        read.name = std::wstring(value.bstrVal, SysStringLen(value.bstrVal));
    }
    VariantClear(&value);
    release(node);
    return read;
}

std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// Whether this platform reads a name given by Dynamic Annotation back through Active
// Accessibility: a window of the test's own is named so and read. Why not, where it does not.
std::optional<std::string> AnnotatedNamesNotRead() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
        return "COM does not start: " + Hex(com);
    }
    IAccPropServices* services = nullptr;
    const HRESULT made =
        CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                         reinterpret_cast<void**>(&services));
    if (FAILED(made)) {
        return "it has no annotation service (CoCreateInstance gave " + Hex(made) + ")";
    }
    const winlib::UniqueWindow window(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10,
                                                      nullptr, nullptr, nullptr, nullptr));
    const HRESULT set = services->SetHwndPropStr(window.get(), static_cast<DWORD>(OBJID_CLIENT),
                                                 CHILDID_SELF, PROPID_ACC_NAME, L"probe");
    const std::optional<std::wstring> read = AccessibleNameOf(window.get());
    services->ClearHwndProps(window.get(), static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                             &PROPID_ACC_NAME, 1);
    services->Release();
    if (FAILED(set)) {
        return "its annotation service names nothing (SetHwndPropStr gave " + Hex(set) + ")";
    }
    if (read != L"probe") {
        return "it reads no annotated name back (a window named \"probe\" reads as " +
               (read ? "\"" + Utf8(*read) + "\"" : std::string("nothing")) + ")";
    }
    return std::nullopt;
}

// Every control the keyboard reaches has a name a screen reader can say, through Active
// Accessibility and, where the platform has it, UI Automation: each button its caption, the memo,
// which has no label, the name it is given, neither its class's nor its text.
TEST_F(ProgramTest, EveryFocusableControlHasAnAccessibleName) {
    if (const std::optional<std::string> why = AnnotatedNamesNotRead()) {
        GTEST_SKIP() << "this platform does not read names given by Dynamic Annotation: " << *why;
    }
    const auto started = Start();
    const std::vector<HWND> controls = started->Controls();
    ASSERT_EQ(controls.size(), 5u);
    for (const HWND control : controls) {
        SCOPED_TRACE(WindowName(control));
        const std::optional<std::wstring> name = AccessibleNameOf(control);
        ASSERT_TRUE(name.has_value()) << "no accessible object or name";
        EXPECT_FALSE(name->empty());
        if (ClassOf(control) == L"Button") {
            EXPECT_EQ(*name, TextOf(control));
        } else {
            EXPECT_NE(*name, TextOf(control)) << "named by its text";
            EXPECT_NE(*name, ClassOf(control)) << "named by its class";
        }
        if (const UiaName automation = UiaNameOf(control); automation.available) {
            EXPECT_EQ(automation.name, name) << "UI Automation names it otherwise";
        }
    }
}

// A long session: what one round of it takes must be given back. Ten rounds after a first
// that warms up what is made once, on first use (the error box's dialog, Wine's caches): 2,000
// clicks, 20 error boxes and 300 Tabs. The private bytes may grow by less than 128 KiB. Without a
// leak they grew by 12 to 24 KiB under Wine 8 and by 48 KiB under Wine 10; with a 64-byte block
// leaked a click by 168 to 200 KiB, with a font leaked a click by 316 to 336 KiB, under either.
// Wine 10 keeps about 1.4 KiB for every error box the program shows, in a steady line over 40
// rounds, whichever compiler built the program, and outside the process's heaps: Wine's trace of
// them shows every block the program's code takes given back, bar about 24 bytes a box. (A
// program that shows the same boxes the same way does not grow under Wine 10, so which of the
// program's calls makes Wine keep that memory is not known.) With 200 boxes that was 264 to 296
// KiB, as much as a leak a click adds; so the session shows 20, which still make every kind of
// leak a box could have on Windows, a handle, a GDI or USER object, exceed the allowance below.
// The program runs without Wine's heap checking here: that keeps freed blocks from being used
// again, so that every error thrown and every box shown would count as a leak.
TEST_F(ProgramTest, LongSessionHoldsNoMoreAtItsEndThanAfterItsFirstRound) {
    if (TimeScale() > 1) {
        GTEST_SKIP() << "a quarter of an hour in an emulated machine: the 64-bit suite runs it";
    }
    std::ofstream(templates / Name) << "a file with the folder's name: Open directly fails";
    const ScopedEnvironment noHeapChecking(L"WINEDEBUG", L"-all");
    const auto started = Start();
    Program& program = *started;
    const std::vector<HWND> controls = program.Controls();
    ASSERT_EQ(controls.size(), 5u);
    program.Click(controls[0]);
    ASSERT_TRUE(fs::is_directory(desktop / Name));

    auto round = [&] {
        for (int click = 0; click < 200; ++click) {
            program.Click(controls[0]); // the folder is there: nothing to do
        }
        for (int failure = 0; failure < 2; ++failure) {
            program.PostClick(controls[3]);
            ExpectOneErrorBox(program, L"I/O error 183.");
        }
        // The focus comes back from the last box to the button clicked.
        std::size_t focused = controls.size();
        ASSERT_TRUE(WaitUntil([&] {
            focused =
                std::find(controls.begin(), controls.end(), program.Focus()) - controls.begin();
            return focused < controls.size();
        }));
        for (int tab = 0; tab < 30; ++tab) {
            focused = (focused + 1) % controls.size();
            program.PostKey(VK_TAB);
            ASSERT_TRUE(WaitUntil([&] { return program.Focus() == controls[focused]; }));
        }
    };
    round();
    const Program::Usage before = program.Holds();
    const ULONGLONG start = GetTickCount64();
    for (int n = 0; n < 10 && !HasFatalFailure(); ++n) {
        round();
    }
    const ULONGLONG milliseconds = GetTickCount64() - start;
    const Program::Usage after = program.Holds();
    std::cout << "long session: " << milliseconds << " ms; private bytes " << before.privateBytes
              << " -> " << after.privateBytes << "; handles " << before.handles << " -> "
              << after.handles << "; GDI objects " << before.gdiObjects << " -> "
              << after.gdiObjects << "; USER objects " << before.userObjects << " -> "
              << after.userObjects << std::endl;

    EXPECT_GT(before.privateBytes, 0u) << "private bytes not reported";
    EXPECT_LT(after.privateBytes, before.privateBytes + 128 * 1024);
    // Under Wine all three read 0 for another process, so these hold trivially there. On Windows a
    // few come and go without a leak (the theme's and the shell's caches, a thread of its own);
    // a handle, font or window leaked an error box would add 20 over the ten rounds.
    constexpr DWORD Allowance = 16;
    EXPECT_LE(after.handles, before.handles + Allowance);
    EXPECT_LE(after.gdiObjects, before.gdiObjects + Allowance);
    EXPECT_LE(after.userObjects, before.userObjects + Allowance);
    EXPECT_TRUE(program.Answers());
    EXPECT_TRUE(program.MessageBoxes().empty());
    EXPECT_TRUE(fs::is_regular_file(templates / Name));
}

// A bad Shell Folders value for one name, and the box the command then shows.
struct BadValue {
    const char* name;
    const wchar_t* valueName;
    DWORD type;
    std::wstring (*data)();
    int button;
    std::vector<std::wstring> texts; // any one of these
};

void PrintTo(const BadValue& c, std::ostream* os) {
    *os << c.name;
}

std::wstring SomeFolder() {
    return L"C:\\tavrimo-tests";
}
// 64 KiB of text with its NUL: far past any path Windows can make.
std::wstring HugeText() {
    std::wstring text = L"C:\\tavrimo-tests\\";
    text.resize(32767, L'a');
    return text;
}
class ProgramBadValueTest : public ProgramTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(ProgramBadValueTest, ShowsOneBoxCreatesNothingAndKeepsWorking) {
    const BadValue& bad = GetParam();
    if (bad.data().empty()) {
        GTEST_SKIP() << "Windows lets this user make no symbolic link (an administrator can, or "
                        "any user in developer mode)";
    }
    const auto started = Start();
    Program& program = *started;
    const std::set<std::wstring> driveBefore = DriveOutline(scratch);
    SetString(bad.valueName, bad.data(), bad.type);

    program.PostClick(Button(program, bad.button));
    const HWND box = program.WaitForMessageBox();
    ASSERT_NE(box, nullptr) << "no error box";
    const std::wstring text = TextOf(GetDlgItem(box, 0xFFFF));
    EXPECT_NE(std::find(bad.texts.begin(), bad.texts.end(), text), bad.texts.end()) << Utf8(text);
    ExpectOneErrorBox(program, text);

    EXPECT_TRUE(program.Answers());
    EXPECT_EQ(program.Controls().size(), 5u);
    EXPECT_EQ(Changes(driveBefore, DriveOutline(scratch)), std::vector<std::wstring>{});
    EXPECT_FALSE(fs::exists(fs::path(DanglingLinkFolder()) / L"nowhere")) << "link followed";
}

const std::wstring DesktopType = L"Invalid data type for 'Desktop'";
const std::wstring TemplatesType = L"Invalid data type for 'Templates'";

INSTANTIATE_TEST_SUITE_P(
    Values, ProgramBadValueTest,
    ::testing::Values(
        BadValue{"DesktopDword", L"Desktop", REG_DWORD, SomeFolder, 0, {DesktopType}},
        BadValue{"DesktopMultiSz", L"Desktop", REG_MULTI_SZ, SomeFolder, 0, {DesktopType}},
        BadValue{"TemplatesBinary", L"Templates", REG_BINARY, SomeFolder, 3, {TemplatesType}},
        BadValue{"TemplatesQword", L"Templates", REG_QWORD, SomeFolder, 3, {TemplatesType}},
        BadValue{"TemplatesNone", L"Templates", REG_NONE, SomeFolder, 3, {TemplatesType}},
        // Wine finds no such path; Windows calls the name too long.
        BadValue{"HugeDesktop",
                 L"Desktop",
                 REG_SZ,
                 HugeText,
                 0,
                 {L"The specified path was not found.", L"I/O error 206."}},
        BadValue{"HugeTemplates",
                 L"Templates",
                 REG_EXPAND_SZ,
                 HugeText,
                 3,
                 {L"The specified path was not found.", L"I/O error 206."}},
        BadValue{"DanglingLinkOnDesktop",
                 L"Desktop",
                 REG_SZ,
                 DanglingLinkFolder,
                 0,
                 {L"I/O error 183."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, KeyMissingMakesTheFolderAtTheRootOfTheCurrentDrive) {
    const fs::path atRoot = L"C:\\" + Name;
    ASSERT_FALSE(fs::exists(atRoot));
    const auto started = Start();
    Program& program = *started;
    DeleteShellFoldersKey();
    program.Click(Button(program, 0));
    EXPECT_TRUE(fs::is_directory(atRoot));
    EXPECT_TRUE(program.MessageBoxes().empty());
    fs::remove(atRoot);
}

// Makes a folder and every one above it, however long its path.
void MakeFolders(const fs::path& folder) {
    std::wstring path = L"\\\\?\\" + folder.root_path().wstring();
    for (const fs::path& part : folder.relative_path()) {
        path += part.wstring();
        CreateDirectoryW(path.c_str(), nullptr);
        path += L"\\";
    }
}

TEST_F(ProgramTest, DesktopPathLongerThanMaxPathIsUsedWhole) {
    fs::path deep = desktop;
    while (deep.wstring().size() <= MAX_PATH) {
        deep /= L"\u957F\u957F\u7684\u6587\u4EF6\u5939 long folder";
    }
    MakeFolders(deep);
    const auto started = Start();
    Program& program = *started;
    SetString(L"Desktop", deep.wstring());

    if (!platform::UnderWine()) {
        // Windows refuses a path longer than MAX_PATH to a program that does not declare itself
        // aware of long paths: the program shows that like any other error, and makes nothing.
        program.PostClick(Button(program, 0));
        const HWND box = program.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << "no error box";
        const std::wstring text = TextOf(GetDlgItem(box, 0xFFFF));
        EXPECT_TRUE(text == L"I/O error 206." || text == L"The specified path was not found.")
            << Utf8(text);
        ExpectOneErrorBox(program, text);
        EXPECT_EQ(ChildrenOf(deep), std::set<std::wstring>{});
        return;
    }
    // Wine makes long paths as they are.
    program.Click(Button(program, 0));
    EXPECT_TRUE(program.MessageBoxes().empty());
    // Each folder on the way down holds only the next one: nothing was made at a cut-off path.
    for (fs::path folder = deep / Name; folder != desktop; folder = folder.parent_path()) {
        EXPECT_EQ(ChildrenOf(folder.parent_path()),
                  std::set<std::wstring>{folder.filename().wstring()});
    }
}

TEST_F(ProgramTest, TwoCopiesClickingTheSameCommandAtOnceBothSucceed) {
    const auto first = Start();
    const Program second(scratch.wstring());
    ASSERT_NE(second.MainWindow(), nullptr);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        fs::remove(desktop / Name);
        std::thread other([&] { second.Click(Button(second, 0)); });
        first->Click(Button(*first, 0));
        other.join();
        EXPECT_TRUE(fs::is_directory(desktop / Name));
        EXPECT_TRUE(first->MessageBoxes().empty());
        EXPECT_TRUE(second.MessageBoxes().empty());
        EXPECT_TRUE(first->Answers());
        EXPECT_TRUE(second.Answers());
    }
}

TEST_F(ProgramTest, LoadsDllsByNameFromTheSystemDirectoryOnly) {
    const auto started = Start();
    const Program& program = *started;
    // heap_check.dll lies beside Tavrimo.exe: found by name only where the program's own folder
    // is searched.
    EXPECT_FALSE(program.Loads(L"heap_check.dll")) << "a DLL beside the program was loaded";
    EXPECT_TRUE(program.Loads(L"version.dll")) << "a system DLL was not found by name";
}

TEST_F(ProgramTest, StartsMinimisedWhenAskedTo) {
    const auto started = Start(SW_SHOWMINNOACTIVE);
    const Program& program = *started;
    ASSERT_NE(program.MainWindow(), nullptr);
    EXPECT_TRUE(IsIconic(program.MainWindow()));
}

// How Windows scales the window, as another process can ask: the program declares itself aware
// of each monitor's pixels per inch, so that it is drawn sharp on every screen, laid out by its
// own scaling, and never stretched as a bitmap, where Windows reads that declaration (Windows 10
// 1607 and later); before, it is aware of the system's. Windows 10 from 1607 tells it for a
// window (Per Monitor v2 from 1703, v1 before), Windows 8.1 and 10 before 1607 for a process;
// Windows 7 does not tell it to another process at all. What a platform shows of it is asked of
// the platform: whether it reads a program's manifest at all (awareness_probe.exe declares
// nothing), and whether a window made under the v2 context reads back as v2.
TEST_F(ProgramTest, IsAwareOfEachMonitorsPixelsPerInch) {
    const auto started = Start();
    const HWND window = started->MainWindow();
    ASSERT_NE(window, nullptr);

    // From the Windows 10 SDK, which this build's headers for Windows 7 leave out.
    using DpiAwarenessContext = HANDLE;
    const auto perMonitorV2 = reinterpret_cast<DpiAwarenessContext>(-4);
    constexpr int Unaware = 0; // DPI_AWARENESS_UNAWARE
    constexpr int PerMonitorAware =
        2; // DPI_AWARENESS_PER_MONITOR_AWARE, PROCESS_PER_MONITOR_DPI_AWARE
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto contextOf = winlib::FunctionOf<DpiAwarenessContext(WINAPI*)(HWND)>(
        user32, "GetWindowDpiAwarenessContext");
    const auto awarenessOf = winlib::FunctionOf<int(WINAPI*)(DpiAwarenessContext)>(
        user32, "GetAwarenessFromDpiAwarenessContext");
    const auto isValid = winlib::FunctionOf<BOOL(WINAPI*)(DpiAwarenessContext)>(
        user32, "IsValidDpiAwarenessContext");
    const auto areEqual =
        winlib::FunctionOf<BOOL(WINAPI*)(DpiAwarenessContext, DpiAwarenessContext)>(
            user32, "AreDpiAwarenessContextsEqual");
    const auto setThreadContext =
        winlib::FunctionOf<DpiAwarenessContext(WINAPI*)(DpiAwarenessContext)>(
            user32, "SetThreadDpiAwarenessContext");
    if (contextOf != nullptr && awarenessOf != nullptr) {
        child::Run run;
        run.program = platform::Beside(L"awareness_probe.exe");
        const child::Outcome probe = child::RunToEnd(run);
        ASSERT_TRUE(probe.ran) << probe.output;
        if (static_cast<int>(probe.exitCode) != Unaware) {
            GTEST_SKIP() << "this platform does not read manifests: it takes a program that "
                            "declares no awareness as aware "
                         << probe.exitCode << " (0 unaware, 2 of each monitor)";
        }
        const DpiAwarenessContext context = contextOf(window);
        EXPECT_EQ(awarenessOf(context), PerMonitorAware);
        if (isValid == nullptr || areEqual == nullptr || setThreadContext == nullptr ||
            !isValid(perMonitorV2)) {
            return; // Windows 10 before 1703: no v2
        }
        // Made under the v2 context, a window of this process reads back as v2 where the
        // platform keeps v2 for its windows (Windows 10 from 1703; Wine 10 accepts the context
        // but makes v1 windows under it).
        const DpiAwarenessContext previous = setThreadContext(perMonitorV2);
        const winlib::UniqueWindow madeUnderV2(CreateWindowExW(
            0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
        setThreadContext(previous);
        ASSERT_TRUE(madeUnderV2.valid()) << "error " << GetLastError();
        if (!areEqual(contextOf(madeUnderV2.get()), perMonitorV2)) {
            std::cout << "Per Monitor v2 not shown: this platform makes a window v1 even under "
                         "the v2 context"
                      << std::endl;
            return;
        }
        EXPECT_TRUE(areEqual(context, perMonitorV2)) << "aware per monitor, but not v2";
        return;
    }
    const auto processAwareness = winlib::FunctionOf<HRESULT(WINAPI*)(HANDLE, int*)>(
        winlib::LoadSystemLibrary(L"shcore.dll"), "GetProcessDpiAwareness");
    if (processAwareness == nullptr) {
        GTEST_SKIP() << "this Windows (7 or 8) tells no other process how one is DPI-aware";
    }
    // Windows 8.1, and Windows 10 before 1607, read only dpiAware, which makes the process aware
    // of the system's pixels per inch: Windows stretches its window on other monitors.
    constexpr int SystemAware = 1; // PROCESS_SYSTEM_DPI_AWARE
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    const HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
    ASSERT_NE(opened, nullptr) << "error " << GetLastError();
    const winlib::UniqueFile process(opened);
    int awareness = -1;
    ASSERT_EQ(processAwareness(process.get(), &awareness), S_OK);
    EXPECT_EQ(awareness, SystemAware);
}

struct WayToClose {
    const char* name;
    void (*close)(const Program&);
};

void PrintTo(const WayToClose& way, std::ostream* os) {
    *os << way.name;
}

class ProgramCloseTest : public ProgramTest, public ::testing::WithParamInterface<WayToClose> {};

TEST_P(ProgramCloseTest, EndsTheProcessWithExitCodeZero) {
    const auto started = Start();
    Program& program = *started;
    ASSERT_NE(program.MainWindow(), nullptr);
    GetParam().close(program);
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0));
}

void ExitButton(const Program& program) {
    program.PostClick(program.Controls().at(4));
}
void CloseBox(const Program& program) {
    PostMessageW(program.MainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
}
void AltF4(const Program& program) {
    (void)program.Press({VK_MENU, VK_F4}); // the test is skipped where it cannot press them
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramCloseTest,
                         ::testing::Values(WayToClose{"ExitButton", ExitButton},
                                           WayToClose{"CloseBox", CloseBox},
                                           WayToClose{"AltF4", AltF4}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
