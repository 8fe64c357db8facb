// The main window built in the test's own process, where its fonts can be read. Under Wine, run
// once at the screen's usual 96 pixels per inch and once in a prefix set to 144
// (TAVRIMO_EXPECTED_DPI); on Windows, at whatever the screen has. The test program carries the
// program's manifest, so that Windows scales and themes it as it does the program.
#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/Heaps.h"
#include "support/Layout.h"
#include "support/Platform.h"
#include "winlib/Application.h"
#include "winlib/Exceptions.h"
#include "winlib/SystemLibraries.h"

namespace {

using layout::ScreenPixelsPerInch;

// The face the font is really drawn with, which is a stand-in's when the one asked for is missing.
std::wstring DrawnFaceOf(HFONT font) {
    const HDC screen = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(screen, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(screen, LF_FACESIZE, face);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return face;
}

RECT BoundsInParent(HWND control) {
    RECT bounds;
    GetWindowRect(control, &bounds);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

class FormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { winlib::Application.Initialize(); }
    void SetUp() override { form = std::make_unique<TForm1>(); }
    void TearDown() override {
        form.reset();
        EXPECT_TRUE(ProcessHeapsAreSound());
    }

    std::unique_ptr<TForm1> form;
};

// An environment variable's number, or fallback when it is not set.
unsigned long ExpectedNumber(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoul(value, nullptr, 0) : fallback;
}

// The prefix really is in the setting it was made for: a prefix that fell back to US English
// (a locale that is not installed, say) fails here. Windows has no prefix: its setting is the
// machine's own, which the test kit's runner reports.
TEST(SettingTest, LanguageCodePageAndWindowsVersionAreTheExpectedOnes) {
    if (!platform::UnderWine()) {
        GTEST_SKIP() << "checks the setting of a Wine prefix; this Windows is in its own (ANSI "
                        "code page "
                     << GetACP() << ", user-interface language " << std::hex
                     << GetUserDefaultUILanguage() << ")";
    }
    EXPECT_EQ(GetACP(), ExpectedNumber("TAVRIMO_EXPECTED_CODE_PAGE", 1252));
    EXPECT_EQ(GetUserDefaultUILanguage(), ExpectedNumber("TAVRIMO_EXPECTED_UI_LANGUAGE", 0x0409));
    EXPECT_EQ(GetUserDefaultLangID(), ExpectedNumber("TAVRIMO_EXPECTED_UI_LANGUAGE", 0x0409));

    const char* windows = std::getenv("TAVRIMO_EXPECTED_WINDOWS");
    if (windows != nullptr) {
        // The true version: GetVersionEx answers programs without a manifest as Windows 8.
        using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
        const auto getVersion =
            winlib::FunctionOf<GetVersionFunction>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
        ASSERT_NE(getVersion, nullptr);
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof(version);
        ASSERT_EQ(getVersion(&version), 0);
        EXPECT_EQ(std::to_string(version.dwMajorVersion) + "." +
                      std::to_string(version.dwMinorVersion),
                  windows);
    }
}

TEST_F(FormTest, ScreenHasTheExpectedResolution) {
    if (!platform::UnderWine()) {
        GTEST_SKIP() << "checks the resolution a Wine prefix was made with; this Windows's screen "
                     << "has its own, " << ScreenPixelsPerInch()
                     << " pixels per inch, at which the other tests check the scaling";
    }
    const char* expected = std::getenv("TAVRIMO_EXPECTED_DPI");
    EXPECT_EQ(ScreenPixelsPerInch(), expected != nullptr ? std::atoi(expected) : 96);
}

// The resolutions the form is checked at, with the height its font has there: the design's
// -11, scaled.
struct Resolution {
    UINT pixelsPerInch;
    LONG fontHeight;
};
constexpr Resolution Resolutions[] = {{96, -11}, {120, -14}, {144, -17}, {192, -22}};

LONG FontHeightAt(UINT pixelsPerInch) {
    for (const Resolution& resolution : Resolutions) {
        if (resolution.pixelsPerInch == pixelsPerInch) {
            return resolution.fontHeight;
        }
    }
    return MulDiv(-11, static_cast<int>(pixelsPerInch), 96); // a screen outside the table
}

std::vector<HWND> ControlsOf(const TForm1& form) {
    return {form.Button1->Handle(), form.Memo1->Handle(), form.Button2->Handle(),
            form.Button3->Handle(), form.Button4->Handle()};
}

// The form's font is Tahoma at the resolution's height, drawn as such, and every control has it.
void ExpectFontFor(const TForm1& form, UINT pixelsPerInch) {
    SCOPED_TRACE(testing::Message() << pixelsPerInch << " pixels per inch");
    LOGFONTW font{};
    ASSERT_EQ(GetObjectW(form.Font(), sizeof(font), &font), static_cast<int>(sizeof(font)));
    EXPECT_EQ(font.lfHeight, FontHeightAt(pixelsPerInch));
    EXPECT_STREQ(font.lfFaceName, L"Tahoma");
    EXPECT_EQ(DrawnFaceOf(form.Font()), L"Tahoma") << "laid out in a stand-in's metrics";
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_FALSE(font.lfItalic || font.lfUnderline || font.lfStrikeOut);
    for (HWND control : ControlsOf(form)) {
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), form.Font());
    }
}

// The client area and every control are the design's, scaled by the text height of Tahoma at
// the resolution: the layout of a form made there.
void ExpectLayoutFor(const TForm1& form, UINT pixelsPerInch) {
    SCOPED_TRACE(testing::Message() << pixelsPerInch << " pixels per inch");
    const int textHeight = layout::TahomaTextHeight(FontHeightAt(pixelsPerInch));
    if (pixelsPerInch == 96) {
        ASSERT_EQ(textHeight, 13) << "the design resolution lays out unscaled";
    }
    auto scaled = [&](LONG pixels) { return layout::Scaled(pixels, textHeight); };

    RECT client;
    GetClientRect(form.Handle(), &client);
    EXPECT_EQ(client.right, scaled(layout::Client.cx));
    EXPECT_EQ(client.bottom, scaled(layout::Client.cy));

    const std::vector<HWND> controls = ControlsOf(form);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const RECT bounds = BoundsInParent(controls[i]);
        const layout::Control& design = layout::Controls[i];
        const RECT& d = design.bounds;
        EXPECT_EQ(bounds.left, scaled(d.left)) << design.name;
        EXPECT_EQ(bounds.top, scaled(d.top)) << design.name;
        EXPECT_EQ(bounds.right - bounds.left, scaled(d.right - d.left)) << design.name;
        EXPECT_EQ(bounds.bottom - bounds.top, scaled(d.bottom - d.top)) << design.name;
    }
}

TEST_F(FormTest, EveryControlUsesTheFormsTahomaScaledToTheScreen) {
    ExpectFontFor(*form, ScreenPixelsPerInch());
}

TEST_F(FormTest, LayoutScalesWithTheFontsTextHeight) {
    ExpectLayoutFor(*form, ScreenPixelsPerInch());
}

// What Windows does when the form moves to a monitor of another scale (Per Monitor v2): it asks
// the form for its size there, then sends the new resolution with a rectangle of that size.
// Returns the size the form asked for.
SIZE MoveToMonitorAt(HWND window, UINT from, UINT to) {
    RECT current;
    GetWindowRect(window, &current);
    SIZE size{MulDiv(current.right - current.left, static_cast<int>(to), static_cast<int>(from)),
              MulDiv(current.bottom - current.top, static_cast<int>(to), static_cast<int>(from))};
    constexpr UINT GetDpiScaledSize = 0x02E4; // WM_GETDPISCALEDSIZE, Windows 10 1703
    SendMessageW(window, GetDpiScaledSize, to, reinterpret_cast<LPARAM>(&size));
    RECT suggested{current.left + 10, current.top + 20, current.left + 10 + size.cx,
                   current.top + 20 + size.cy};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
    return size;
}

// The frame Windows puts around a client area at a resolution, for the form's styles.
SIZE FrameAt(HWND window, UINT pixelsPerInch) {
    RECT frame{};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    const auto adjustForDpi = winlib::FunctionOf<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(
        GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi");
    if (adjustForDpi == nullptr || !adjustForDpi(&frame, style, FALSE, exStyle, pixelsPerInch)) {
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    }
    return {frame.right - frame.left, frame.bottom - frame.top};
}

struct Placement {
    RECT window;
    std::vector<RECT> controls;
    bool operator==(const Placement& other) const {
        auto same = [](const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; };
        return same(window, other.window) &&
               std::equal(controls.begin(), controls.end(), other.controls.begin(),
                          other.controls.end(), same);
    }
};

Placement PlacementOf(const TForm1& form) {
    Placement placement{};
    GetWindowRect(form.Handle(), &placement.window);
    for (HWND control : ControlsOf(form)) {
        placement.controls.push_back(BoundsInParent(control));
    }
    return placement;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void PrintTo(const Resolution& resolution, std::ostream* os) {
    *os << resolution.pixelsPerInch << " pixels per inch";
}

class FormDpiChangeTest : public FormTest, public ::testing::WithParamInterface<Resolution> {};

// Moved from the screen's resolution to another and back, the form is each time laid out as a
// form made there, lands where Windows puts it, and comes back to the pixel; what the user sees
// of its state (the text, its scroll position, the focus and the default-button look) stays.
TEST_P(FormDpiChangeTest, LaysItselfOutAgainOnAMonitorOfAnotherScale) {
    const auto screen = static_cast<UINT>(ScreenPixelsPerInch());
    const UINT other = GetParam().pixelsPerInch;
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    SetFocus(form->Button2->Handle());
    ASSERT_EQ(GetFocus(), form->Button2->Handle());
    const std::wstring text = TextOf(form->Memo1->Handle());
    const Placement made = PlacementOf(*form);

    for (const auto& [from, to] : {std::pair{screen, other}, std::pair{other, screen}}) {
        SCOPED_TRACE(testing::Message() << "from " << from << " to " << to << " pixels per inch");
        const HFONT old = form->Font();
        RECT before;
        GetWindowRect(form->Handle(), &before);
        const SIZE asked = MoveToMonitorAt(form->Handle(), from, to);
        // Checked first, before a font made here could take the old one's handle.
        EXPECT_EQ(GetObjectType(old), 0u) << "the old font was not deleted";
        EXPECT_NE(form->Font(), old);

        ExpectFontFor(*form, to);
        ExpectLayoutFor(*form, to);
        RECT client;
        GetClientRect(form->Handle(), &client);
        const SIZE frame = FrameAt(form->Handle(), to);
        EXPECT_EQ(asked.cx, client.right + frame.cx) << "asked for another width than it takes";
        EXPECT_EQ(asked.cy, client.bottom + frame.cy) << "asked for another height than it takes";
        RECT placed;
        GetWindowRect(form->Handle(), &placed);
        EXPECT_EQ(placed.left, before.left + 10) << "not where Windows put it";
        EXPECT_EQ(placed.top, before.top + 20) << "not where Windows put it";

        EXPECT_EQ(TextOf(form->Memo1->Handle()), text);
        EXPECT_EQ(SendMessageW(form->Memo1->Handle(), EM_GETFIRSTVISIBLELINE, 0, 0), 0);
        EXPECT_EQ(GetFocus(), form->Button2->Handle());
        for (const winlib::TButton* button :
             {form->Button1, form->Button2, form->Button3, form->Button4}) {
            const LONG_PTR look = GetWindowLongPtrW(button->Handle(), GWL_STYLE) & BS_TYPEMASK;
            EXPECT_EQ(look, button == form->Button2 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)
                << "button " << GetDlgCtrlID(button->Handle());
        }
    }
    Placement back = PlacementOf(*form);
    OffsetRect(&back.window, -20, -40); // both moves went 10 right and 20 down
    EXPECT_TRUE(back == made) << "the layout drifted";
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FormDpiChangeTest, ::testing::ValuesIn(Resolutions),
                         [](const auto& info) {
                             return std::to_string(info.param.pixelsPerInch) + "PixelsPerInch";
                         });

// What the form's window looked like once its window procedure had handled WM_NCDESTROY.
struct AfterNcDestroy {
    HWND window;
    LONG_PTR userData;
    int textLength;
};
std::vector<AfterNcDestroy> formsDestroyed;
int buttonsToAllow = 0;

LRESULT CALLBACK RecordNcDestroy(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    wchar_t className[16] = {};
    if (code == HC_ACTION && sent->message == WM_NCDESTROY &&
        GetClassNameW(sent->hwnd, className, std::size(className)) != 0 &&
        std::wstring(className) == L"TForm1") {
        // Read without sending the window a message.
        wchar_t text[32];
        formsDestroyed.push_back({sent->hwnd, GetWindowLongPtrW(sent->hwnd, GWLP_USERDATA),
                                  InternalGetWindowText(sent->hwnd, text, std::size(text))});
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Refuses to create a button once buttonsToAllow have been made.
LRESULT CALLBACK RefuseButtons(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const auto* created = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        wchar_t className[16] = {};
        GetClassNameW(reinterpret_cast<HWND>(wParam), className, std::size(className));
        if (created->lpcs->hwndParent != nullptr && _wcsicmp(className, L"Button") == 0 &&
            buttonsToAllow-- <= 0) {
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class ThreadHook {
public:
    ThreadHook(int type, HOOKPROC procedure)
        : hook_(SetWindowsHookExW(type, procedure, nullptr, GetCurrentThreadId())) {}
    ~ThreadHook() { UnhookWindowsHookEx(hook_); }
    ThreadHook(const ThreadHook&) = delete;
    ThreadHook& operator=(const ThreadHook&) = delete;
    [[nodiscard]] bool valid() const noexcept { return hook_ != nullptr; }

private:
    HHOOK hook_;
};

// A control that cannot be made, halfway through building the form: the error reaches the caller,
// and the form's window is taken down as any window is, its own default handling included.
TEST(FormConstructionTest, AControlThatCannotBeMadeTakesTheFormsWindowDownWhole) {
    winlib::Application.Initialize();
    formsDestroyed.clear();
    buttonsToAllow = 1; // Button1 and Memo1 are made, Button2 is not
    {
        const ThreadHook refuse(WH_CBT, RefuseButtons);
        const ThreadHook record(WH_CALLWNDPROCRET, RecordNcDestroy);
        ASSERT_TRUE(refuse.valid() && record.valid());
        EXPECT_THROW(TForm1{}, winlib::Exception);
    }
    ASSERT_EQ(formsDestroyed.size(), 1u);
    EXPECT_FALSE(IsWindow(formsDestroyed[0].window));
    EXPECT_EQ(formsDestroyed[0].userData, 0) << "the window still points at the form";
    EXPECT_EQ(formsDestroyed[0].textLength, 0) << "the default handling never freed the caption";
    EXPECT_TRUE(ProcessHeapsAreSound());
}

} // namespace
