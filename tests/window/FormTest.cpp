// The main window built in the test's own process, where its fonts can be read. Under Wine, run
// once at the screen's usual 96 pixels per inch and once in a prefix set to 144
// (TAVRIMO_EXPECTED_DPI); on Windows, at whatever the screen has. The test program carries the
// program's manifest, so that Windows scales and themes it as it does the program.
#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/Heaps.h"
#include "support/Platform.h"
#include "winlib/Application.h"
#include "winlib/Exceptions.h"
#include "winlib/SystemLibraries.h"

namespace {

struct Design {
    const char* name;
    RECT bounds; // left, top, right, bottom at 96 pixels per inch
};

int ScreenPixelsPerInch() {
    HDC screen = GetDC(nullptr);
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixelsPerInch;
}

// What measure finds on the screen's device context with the font selected into it.
template <typename Measure> auto MeasureOnScreen(HFONT font, Measure measure) {
    HDC screen = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(screen, font);
    const auto result = measure(screen);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return result;
}

// The face the font is really drawn with, which is a stand-in's when the one asked for is missing.
std::wstring DrawnFaceOf(HFONT font) {
    return MeasureOnScreen(font, [](HDC screen) {
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(screen, LF_FACESIZE, face);
        return std::wstring(face);
    });
}

int TextHeightOf(HFONT font) {
    return MeasureOnScreen(font, [](HDC screen) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(screen, &metrics);
        return static_cast<int>(metrics.tmHeight);
    });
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

TEST_F(FormTest, EveryControlUsesTheFormsTahomaScaledToTheScreen) {
    LOGFONTW font{};
    ASSERT_EQ(GetObjectW(form->Font(), sizeof(font), &font), static_cast<int>(sizeof(font)));
    EXPECT_EQ(font.lfHeight, MulDiv(-11, ScreenPixelsPerInch(), 96));
    EXPECT_STREQ(font.lfFaceName, L"Tahoma");
    EXPECT_EQ(DrawnFaceOf(form->Font()), L"Tahoma") << "laid out in a stand-in's metrics";
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_FALSE(font.lfItalic || font.lfUnderline || font.lfStrikeOut);

    for (HWND control : {form->Button1->Handle(), form->Memo1->Handle(), form->Button2->Handle(),
                         form->Button3->Handle(), form->Button4->Handle()}) {
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), form->Font());
    }
}

TEST_F(FormTest, LayoutScalesWithTheFontsTextHeight) {
    const int textHeight = TextHeightOf(form->Font());
    if (ScreenPixelsPerInch() == 96) {
        ASSERT_EQ(textHeight, 13) << "the design resolution lays out unscaled";
    }
    auto scaled = [&](LONG pixels) { return MulDiv(pixels, textHeight, 13); };

    RECT client;
    GetClientRect(form->Handle(), &client);
    EXPECT_EQ(client.right, scaled(477));
    EXPECT_EQ(client.bottom, scaled(169));

    const std::pair<winlib::TControl*, Design> controls[] = {
        {form->Button1, {"Button1", {8, 103, 209, 128}}},
        {form->Memo1, {"Memo1", {8, 8, 469, 97}}},
        {form->Button2, {"Button2", {268, 103, 469, 128}}},
        {form->Button3, {"Button3", {8, 134, 209, 159}}},
        {form->Button4, {"Button4", {268, 134, 469, 159}}},
    };
    for (const auto& [control, design] : controls) {
        const RECT bounds = BoundsInParent(control->Handle());
        const RECT& d = design.bounds;
        EXPECT_EQ(bounds.left, scaled(d.left)) << design.name;
        EXPECT_EQ(bounds.top, scaled(d.top)) << design.name;
        EXPECT_EQ(bounds.right - bounds.left, scaled(d.right - d.left)) << design.name;
        EXPECT_EQ(bounds.bottom - bounds.top, scaled(d.bottom - d.top)) << design.name;
    }
}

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
