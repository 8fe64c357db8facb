// The main window built in the test's own process, where its fonts can be read. Under Wine, run
// once at the screen's usual 96 pixels per inch and once in a prefix set to 144
// (TAVRIMO_EXPECTED_DPI); on Windows, at whatever the screen has. The test program carries the
// program's manifest, so that Windows scales and themes it as it does the program.
#include "app/Unit1.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Heaps.h"
#include "support/Layout.h"
#include "support/Platform.h"
#include "support/Registry.h"
#include "support/Utf.h"
#include "support/Wait.h"
#include "winlib/Application.h"
#include "winlib/ErrorBoxHold.h"
#include "winlib/Exceptions.h"
#include "winlib/Icons.h"
#include "winlib/Scaling.h"
#include "winlib/SystemLibraries.h"

namespace {

using layout::ScreenPixelsPerInch;

// The face the font is really drawn with, which is a stand-in's when the one asked for is missing.
std::wstring DrawnFaceOf(HFONT font) {
    const winlib::UniqueScreenDC screen = winlib::ScreenDC();
    const winlib::UniqueSelection selected = winlib::Select(screen.get(), font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(screen.get(), LF_FACESIZE, face);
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
    void SetUp() override { form = std::make_unique<TForm1>(winlib::Application); }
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

    // Windows 10, as most users run it, unless the prefix stands for others. The true version:
    // GetVersionEx answers programs without a manifest as Windows 8.
    const char* windows = std::getenv("TAVRIMO_EXPECTED_WINDOWS");
    using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto getVersion =
        winlib::FunctionOf<GetVersionFunction>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    ASSERT_NE(getVersion, nullptr);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_EQ(getVersion(&version), 0);
    EXPECT_EQ(std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion),
              windows != nullptr ? windows : "10.0");
    // The registry describes the same Windows, as what reads it there (the kit's runner) says.
    const wchar_t* const current = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const auto product =
        registry::TextOf(registry::Read(HKEY_LOCAL_MACHINE, current, L"ProductName").value);
    EXPECT_EQ(
        registry::TextOf(registry::Read(HKEY_LOCAL_MACHINE, current, L"CurrentBuildNumber").value),
        std::to_wstring(version.dwBuildNumber))
        << "the registry names " << Utf8(product.value_or(L"no product"));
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

// The resolutions the form is checked at: the height its font has there (the design's -11,
// scaled), the text height of Tahoma at that height, and the client area of the form laid out
// with it, as numbers.
struct Resolution {
    UINT pixelsPerInch;
    LONG fontHeight;
    int textHeight;
    SIZE client;
};
constexpr Resolution Resolutions[] = {
    {96, -11, 13, {477, 169}},
    {120, -14, 17, {624, 221}},
    {144, -17, 21, {771, 273}},
    {192, -22, 27, {991, 351}},
};

const Resolution* ResolutionAt(UINT pixelsPerInch) {
    for (const Resolution& resolution : Resolutions) {
        if (resolution.pixelsPerInch == pixelsPerInch) {
            return &resolution;
        }
    }
    return nullptr; // a screen outside the table
}

LONG FontHeightAt(UINT pixelsPerInch) {
    const Resolution* resolution = ResolutionAt(pixelsPerInch);
    return resolution != nullptr ? resolution->fontHeight
                                 : MulDiv(-11, static_cast<int>(pixelsPerInch), 96);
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

// The client area of a form made at the resolution (the table's), and every control at its
// design bounds scaled by the text height of Tahoma there, to the nearest pixel.
void ExpectLayoutFor(const TForm1& form, UINT pixelsPerInch) {
    SCOPED_TRACE(testing::Message() << pixelsPerInch << " pixels per inch");
    const int textHeight = layout::TahomaTextHeight(FontHeightAt(pixelsPerInch));
    RECT client;
    GetClientRect(form.Handle(), &client);
    if (const Resolution* resolution = ResolutionAt(pixelsPerInch)) {
        ASSERT_EQ(textHeight, resolution->textHeight) << "Tahoma measured apart from the form";
        EXPECT_EQ(client.right, resolution->client.cx);
        EXPECT_EQ(client.bottom, resolution->client.cy);
    } else {
        EXPECT_PRED3(layout::IsScaled, client.right, layout::Client.cx, textHeight);
        EXPECT_PRED3(layout::IsScaled, client.bottom, layout::Client.cy, textHeight);
    }
    const std::vector<HWND> controls = ControlsOf(form);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(layout::Controls[i].name);
        const RECT bounds = BoundsInParent(controls[i]);
        const RECT& d = layout::Controls[i].bounds;
        EXPECT_PRED3(layout::IsScaled, bounds.left, d.left, textHeight);
        EXPECT_PRED3(layout::IsScaled, bounds.top, d.top, textHeight);
        EXPECT_PRED3(layout::IsScaled, bounds.right - bounds.left, d.right - d.left, textHeight);
        EXPECT_PRED3(layout::IsScaled, bounds.bottom - bounds.top, d.bottom - d.top, textHeight);
    }
}

// An icon's size and its pixels, as 32-bit colours with alpha.
struct IconImage {
    LONG width = 0;
    LONG height = 0;
    std::vector<DWORD> pixels;
    bool operator==(const IconImage&) const = default;
};

IconImage ImageOf(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info)) {
        return {};
    }
    // GetIconInfo makes both bitmaps for its caller, who deletes them.
    const winlib::UniqueBitmap color(info.hbmColor);
    const winlib::UniqueBitmap mask(info.hbmMask);
    BITMAP bitmap{};
    if (!color || GetObjectW(color.get(), sizeof(bitmap), &bitmap) == 0) {
        return {};
    }
    IconImage image{bitmap.bmWidth, bitmap.bmHeight,
                    std::vector<DWORD>(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight)};
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    const winlib::UniqueScreenDC screen = winlib::ScreenDC();
    GetDIBits(screen.get(), color.get(), 0, static_cast<UINT>(bitmap.bmHeight), image.pixels.data(),
              &format, DIB_RGB_COLORS);
    return image;
}

// The image of the program's icon of a size, as LoadImage picks it.
IconImage ProgramIconImage(int size) {
    const winlib::UniqueIcon icon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, 0)));
    return ImageOf(icon.get());
}

// The sizes Windows shows a window's icons at on a resolution: the small one in the caption and
// on the taskbar, the big one in Alt+Tab. Where Windows cannot tell them for another resolution
// than the system's (before Windows 10 1607), they are 16 and 32 at 96 scaled, as Windows makes
// them.
std::pair<int, int> IconSizesAt(int pixelsPerInch) {
    const auto metricForDpi = winlib::FunctionOf<int(WINAPI*)(int, UINT)>(
        GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi");
    if (metricForDpi == nullptr) {
        return {MulDiv(16, pixelsPerInch, 96), MulDiv(32, pixelsPerInch, 96)};
    }
    const auto dpi = static_cast<UINT>(pixelsPerInch);
    return {metricForDpi(SM_CXSMICON, dpi), metricForDpi(SM_CXICON, dpi)};
}

// The form's icons have the sizes Windows shows them at on the resolution, and are the icon's own
// images of those sizes.
void ExpectIconsFor(const TForm1& form, UINT pixelsPerInch) {
    SCOPED_TRACE(testing::Message() << "icons at " << pixelsPerInch << " pixels per inch");
    const auto [smallSize, bigSize] = IconSizesAt(static_cast<int>(pixelsPerInch));
    for (const auto& [which, size] :
         {std::pair{ICON_SMALL, smallSize}, std::pair{ICON_BIG, bigSize}}) {
        const auto icon =
            reinterpret_cast<HICON>(SendMessageW(form.Handle(), WM_GETICON, which, 0));
        const IconImage image = ImageOf(icon);
        ASSERT_FALSE(image.pixels.empty()) << "no icon of its own";
        EXPECT_EQ(image.width, size);
        EXPECT_EQ(image.height, size);
        EXPECT_EQ(image, ProgramIconImage(size)) << "not the icon's own image of " << size;
    }
}

// The sizes of the images of the icon group MAINICON of a program file.
std::set<int> IconGroupSizes(const std::wstring& program) {
    const winlib::UniqueModule file(LoadLibraryExW(
        program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    const HRSRC found = file ? FindResourceW(file.get(), L"MAINICON", RT_GROUP_ICON) : nullptr;
    const HGLOBAL loaded = found != nullptr ? LoadResource(file.get(), found) : nullptr;
    const auto* group =
        static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    std::set<int> sizes;
    if (group == nullptr) {
        ADD_FAILURE() << "no icon group MAINICON in " << Utf8(program) << ": error "
                      << GetLastError();
        return sizes;
    }
    // GRPICONDIR: three WORDs, then an entry of 14 bytes for each image, its width first (0 for
    // 256).
    WORD count = 0;
    std::memcpy(&count, group + 4, sizeof(count));
    for (WORD i = 0; i < count; ++i) {
        const BYTE width = group[6 + 14 * i];
        sizes.insert(width == 0 ? 256 : width);
    }
    return sizes;
}

// The program's icon has an image for every size a window shows its icons at from 96 to 192
// pixels per inch, so that none is another stretched (LoadIconWithScaleDown stretches the closest
// smaller image at 16, 32, 48 and 256), and one of 256 for Explorer's largest views.
TEST(IconTest, TheProgramsIconHasAnImageForEverySizeAWindowShowsIt) {
    const std::set<int> sizes = IconGroupSizes(platform::Beside(L"Tavrimo.exe"));
    for (const int pixelsPerInch : {96, 120, 144, 168, 192}) {
        const auto [smallSize, bigSize] = IconSizesAt(pixelsPerInch);
        for (const int size : {smallSize, bigSize}) {
            EXPECT_EQ(sizes.count(size), 1u)
                << "no image of " << size << " pixels, which a window shows at " << pixelsPerInch
                << " pixels per inch";
        }
    }
    EXPECT_EQ(sizes.count(256), 1u) << "no image of 256 pixels";
}

// Where the icon has no image of a size, the program scales a larger one down where the common
// controls it uses can: some loaded comctl32.dll of this process, which has the program's
// manifest, exports LoadIconWithScaleDown, and the program's icon of that size is that function's;
// elsewhere it is LoadImage's, the closest image stretched. At 17 pixels the two differ on Windows:
// LoadImage stretches the image of 16, LoadIconWithScaleDown scales down that of 20.
TEST(IconTest, AnIconOfASizeItHasNoImageOfIsScaledDownWhereTheCommonControlsCan) {
    constexpr int Size = 17;
    ASSERT_EQ(IconGroupSizes(platform::Beside(L"Tavrimo.exe")).count(Size), 0u)
        << "the icon has an image of " << Size << " pixels: the case shows nothing";
    using LoadIconWithScaleDown = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    LoadIconWithScaleDown platformsOwn = nullptr;
    const winlib::UniqueFile modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0));
    ASSERT_TRUE(modules.valid()) << "error " << GetLastError();
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(modules.get(), &entry); more && platformsOwn == nullptr;
         more = Module32NextW(modules.get(), &entry)) {
        if (_wcsicmp(entry.szModule, L"comctl32.dll") == 0) {
            platformsOwn =
                winlib::FunctionOf<LoadIconWithScaleDown>(entry.hModule, "LoadIconWithScaleDown");
        }
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON scaledDown = nullptr;
    const winlib::UniqueIcon expected(
        platformsOwn != nullptr && SUCCEEDED(platformsOwn(instance, L"MAINICON", Size, Size,
                                                          &scaledDown))
            ? scaledDown
            : static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, Size, Size, 0)));
    if (platformsOwn != nullptr && ImageOf(expected.get()) == ProgramIconImage(Size)) {
        GTEST_SKIP() << "this platform's LoadIconWithScaleDown gives LoadImage's image of "
                     << Size << " pixels: the two ways cannot be told apart here";
    }
    const winlib::UniqueIcon made = winlib::IconOfSize(instance, L"MAINICON", Size);
    const IconImage image = ImageOf(made.get());
    EXPECT_EQ(image.width, Size);
    EXPECT_TRUE(image == ImageOf(expected.get()))
        << (platformsOwn != nullptr ? "not scaled down, though the common controls can"
                                    : "not stretched, though no common controls here scale down");
}

TEST_F(FormTest, IconsAreMadeForTheScreensResolution) {
    ExpectIconsFor(*form, ScreenPixelsPerInch());
}

TEST_F(FormTest, EveryControlUsesTheFormsTahomaScaledToTheScreen) {
    ExpectFontFor(*form, ScreenPixelsPerInch());
}

TEST_F(FormTest, LayoutScalesWithTheFontsTextHeight) {
    ExpectLayoutFor(*form, ScreenPixelsPerInch());
}

// How Windows treats a window when the scale changes under it.
enum class Awareness {
    PerMonitorV2, // WM_GETDPISCALEDSIZE, then WM_DPICHANGED with a rectangle of that size
    PerMonitorV1, // WM_DPICHANGED alone, with a rectangle scaled in proportion (Windows 10 1607)
    SystemAware,  // stretched by Windows; WM_DPICHANGED "may" still come
};

// Makes the windows this thread creates of an awareness, as the program's manifest makes them
// on the Windows that reads it. Wine takes every window as aware of each monitor, whatever the
// manifest says, and has no v2 of its own ("equal" to v1): under Wine the v2 and v1 cases differ
// only in the messages the test sends, which is what the form answers to.
class ThreadAwareness {
public:
    explicit ThreadAwareness(Awareness awareness) {
        const auto set = winlib::FunctionOf<HANDLE(WINAPI*)(HANDLE)>(
            GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext");
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, _PER_MONITOR_AWARE, _SYSTEM_AWARE
        const auto context = reinterpret_cast<HANDLE>(awareness == Awareness::PerMonitorV2   ? -4
                                                      : awareness == Awareness::PerMonitorV1 ? -3
                                                                                             : -2);
        previous_ = set != nullptr ? set(context) : nullptr;
        if (previous_ == nullptr && set != nullptr && platform::UnderWine()) {
            previous_ = set(reinterpret_cast<HANDLE>(-3)); // Wine's own per-monitor awareness
        }
        if (previous_ != nullptr) {
            restore_ = set;
        }
    }
    ~ThreadAwareness() {
        if (restore_ != nullptr) {
            restore_(previous_);
        }
    }
    ThreadAwareness(const ThreadAwareness&) = delete;
    ThreadAwareness& operator=(const ThreadAwareness&) = delete;
    [[nodiscard]] bool Set() const noexcept { return restore_ != nullptr; }

private:
    HANDLE(WINAPI* restore_)(HANDLE) = nullptr;
    HANDLE previous_ = nullptr;
};

// The frame Windows puts around a client area at a resolution, for the form's styles: the
// client area's corners are at 0, 0 and the frame's edges outside them.
RECT FrameRectAt(HWND window, UINT pixelsPerInch) {
    RECT frame{};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    const auto adjustForDpi = winlib::FunctionOf<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(
        GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi");
    if (adjustForDpi == nullptr || !adjustForDpi(&frame, style, FALSE, exStyle, pixelsPerInch)) {
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    }
    return frame;
}

SIZE FrameAt(HWND window, UINT pixelsPerInch) {
    const RECT frame = FrameRectAt(window, pixelsPerInch);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

RECT WorkAreaOf(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

// What Windows sends the form when the scale changes from one dpi to another, and what it
// suggested. For a window in its normal state the suggested rectangle is 10 right and 20 down of
// where it is; a minimised one is suggested its icon's. A maximised one is suggested its
// maximised rectangle at the new dpi on the monitor it is now on: that monitor's work area, with
// the frame's borders at the new dpi outside it and its caption inside. That is another
// rectangle than the one the window has, on Windows, whose borders scale with the dpi, and under
// Wine, where the maximised window's rectangle is not the work area framed so; a form that ignores
// the suggestion fails the case on both (seen under Wine 8). The size is the one the form asked
// for, or the proportional one where it asked for none.
struct Suggestion {
    SIZE size;
    RECT suggested;
};

Suggestion SendScaleChange(HWND window, Awareness awareness, UINT from, UINT to) {
    RECT current;
    GetWindowRect(window, &current);
    SIZE size{MulDiv(current.right - current.left, static_cast<int>(to), static_cast<int>(from)),
              MulDiv(current.bottom - current.top, static_cast<int>(to), static_cast<int>(from))};
    if (awareness == Awareness::PerMonitorV2) {
        // Windows takes the size only from a form that says it wrote one.
        SIZE asked = size;
        constexpr UINT GetDpiScaledSize = 0x02E4; // WM_GETDPISCALEDSIZE, Windows 10 1703
        if (SendMessageW(window, GetDpiScaledSize, to, reinterpret_cast<LPARAM>(&asked)) != FALSE) {
            size = asked;
        }
    }
    RECT suggested{current.left + 10, current.top + 20, current.left + 10 + size.cx,
                   current.top + 20 + size.cy};
    if (IsZoomed(window)) {
        const RECT work = WorkAreaOf(window);
        const RECT frame = FrameRectAt(window, to);
        const int border = frame.bottom; // below the client area, as on each side
        suggested = {work.left + frame.left, work.top - border, work.right + frame.right,
                     work.bottom + border};
    } else if (IsIconic(window)) {
        suggested = {current.left, current.top, current.left + size.cx, current.top + size.cy};
    }
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
    return {size, suggested};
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

// The rectangle the window comes back to from minimised or maximised, in screen coordinates:
// the placement has it in workspace coordinates, which start at the work area's corner
// ("WINDOWPLACEMENT structure").
RECT NormalRectangleOf(HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window, &placement);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT normal = placement.rcNormalPosition;
    OffsetRect(&normal, monitor.rcWork.left - monitor.rcMonitor.left,
               monitor.rcWork.top - monitor.rcMonitor.top);
    return normal;
}

struct ScaleChange {
    const char* name;
    Awareness awareness;
    int showCommand; // the window's state while the scale changes
    UINT to;         // the other dpi; the form starts and ends at the screen's
};

void PrintTo(const ScaleChange& change, std::ostream* os) {
    *os << change.name;
}

constexpr ScaleChange ScaleChanges[] = {
    {"V2To96", Awareness::PerMonitorV2, SW_SHOWNOACTIVATE, 96},
    {"V2To120", Awareness::PerMonitorV2, SW_SHOWNOACTIVATE, 120},
    {"V2To144", Awareness::PerMonitorV2, SW_SHOWNOACTIVATE, 144},
    {"V2To192", Awareness::PerMonitorV2, SW_SHOWNOACTIVATE, 192},
    {"V2MinimisedTo144", Awareness::PerMonitorV2, SW_SHOWMINNOACTIVE, 144},
    {"V2MaximisedTo144", Awareness::PerMonitorV2, SW_SHOWMAXIMIZED, 144},
    {"V1To144", Awareness::PerMonitorV1, SW_SHOWNOACTIVATE, 144},
    {"V1MinimisedTo120", Awareness::PerMonitorV1, SW_SHOWMINNOACTIVE, 120},
    {"SystemAwareTo144", Awareness::SystemAware, SW_SHOWNOACTIVATE, 144},
};

class FormDpiChangeTest : public FormTest, public ::testing::WithParamInterface<ScaleChange> {
protected:
    // The form is made with the case's awareness.
    void SetUp() override {
        const ThreadAwareness awareness(GetParam().awareness);
        if (!awareness.Set()) {
            GTEST_SKIP() << "this Windows cannot make a window of that awareness";
        }
        FormTest::SetUp();
    }
};

// Moved from the screen's resolution to another and back, the form is each time laid out as a
// form made there and lands where Windows puts it; minimised or maximised, it stays so, and
// restored it is whole at the new scale, where it was. Back at the screen's resolution it is the
// same to the pixel, and what the user sees of its state (the text, its scroll position, the
// focus and the default-button look) stays. A form Windows stretches ignores the change.
TEST_P(FormDpiChangeTest, LaysItselfOutAgainOnAMonitorOfAnotherScale) {
    const ScaleChange& change = GetParam();
    const HWND window = form->Handle();
    const auto screen = static_cast<UINT>(ScreenPixelsPerInch());
    const bool normal = change.showCommand == SW_SHOWNOACTIVATE;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    SetFocus(form->Button2->Handle());
    ASSERT_EQ(GetFocus(), form->Button2->Handle());
    const std::wstring text = TextOf(form->Memo1->Handle());
    const Placement made = PlacementOf(*form);
    ShowWindow(window, change.showCommand);

    for (const auto& [from, to] : {std::pair{screen, change.to}, std::pair{change.to, screen}}) {
        SCOPED_TRACE(testing::Message() << "from " << from << " to " << to << " pixels per inch");
        const HFONT old = form->Font();
        const auto oldIcon =
            reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
        RECT before;
        GetWindowRect(window, &before);
        const RECT normalBefore = NormalRectangleOf(window);
        const auto [asked, suggested] = SendScaleChange(window, change.awareness, from, to);
        if (change.awareness == Awareness::SystemAware) {
            EXPECT_EQ(form->Font(), old) << "laid out again, and so scaled twice";
            EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)),
                      oldIcon);
            RECT after;
            GetWindowRect(window, &after);
            EXPECT_TRUE(EqualRect(&after, &before)) << "moved by a change Windows stretches";
            ExpectLayoutFor(*form, screen);
            continue;
        }
        // Checked first, before a font made here could take the old one's handle.
        EXPECT_EQ(GetObjectType(old), 0u) << "the old font was not deleted";
        EXPECT_NE(form->Font(), old);
        ExpectFontFor(*form, to);
        ICONINFO gone{};
        EXPECT_FALSE(GetIconInfo(oldIcon, &gone)) << "the old icon was not destroyed";
        ExpectIconsFor(*form, to);

        if (change.showCommand == SW_SHOWMINNOACTIVE) {
            EXPECT_TRUE(IsIconic(window)) << "no longer minimised";
        } else if (change.showCommand == SW_SHOWMAXIMIZED) {
            EXPECT_TRUE(IsZoomed(window)) << "no longer maximised";
            const RECT work = WorkAreaOf(window);
            RECT frame;
            GetWindowRect(window, &frame);
            RECT covered;
            IntersectRect(&covered, &frame, &work);
            EXPECT_TRUE(EqualRect(&covered, &work)) << "no longer fills its monitor's work area";
            EXPECT_TRUE(EqualRect(&frame, &suggested)) << "not where Windows put it";
        }
        if (!normal) {
            ShowWindow(window, SW_RESTORE);
        }
        ExpectLayoutFor(*form, to);
        RECT client;
        GetClientRect(window, &client);
        const SIZE frame = FrameAt(window, to);
        if (normal && change.awareness == Awareness::PerMonitorV2) {
            EXPECT_EQ(asked.cx, client.right + frame.cx) << "asked for another width than it takes";
            EXPECT_EQ(asked.cy, client.bottom + frame.cy)
                << "asked for another height than it takes";
        }
        RECT placed;
        GetWindowRect(window, &placed);
        const POINT expected = normal ? POINT{before.left + 10, before.top + 20}
                                      : POINT{normalBefore.left, normalBefore.top};
        EXPECT_EQ(placed.left, expected.x) << "not where Windows put it";
        EXPECT_EQ(placed.top, expected.y) << "not where Windows put it";

        EXPECT_EQ(TextOf(form->Memo1->Handle()), text);
        EXPECT_EQ(SendMessageW(form->Memo1->Handle(), EM_GETFIRSTVISIBLELINE, 0, 0), 0);
        if (normal) {
            EXPECT_EQ(GetFocus(), form->Button2->Handle());
            for (const winlib::TButton* button :
                 {form->Button1, form->Button2, form->Button3, form->Button4}) {
                const LONG_PTR look = GetWindowLongPtrW(button->Handle(), GWL_STYLE) & BS_TYPEMASK;
                EXPECT_EQ(look, button == form->Button2 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)
                    << "button " << GetDlgCtrlID(button->Handle());
            }
        } else {
            ShowWindow(window, change.showCommand);
        }
    }
    if (!normal) {
        ShowWindow(window, SW_RESTORE);
    }
    Placement back = PlacementOf(*form);
    if (normal && change.awareness != Awareness::SystemAware) {
        OffsetRect(&back.window, -20, -40); // both moves went 10 right and 20 down
    }
    EXPECT_TRUE(back == made) << "the layout drifted";
}

INSTANTIATE_TEST_SUITE_P(ScaleChanges, FormDpiChangeTest, ::testing::ValuesIn(ScaleChanges),
                         [](const auto& info) { return std::string(info.param.name); });

BOOL CALLBACK FindErrorBox(HWND window, LPARAM found) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, std::size(className));
    if (IsWindowVisible(window) && std::wstring(className) == L"#32770") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The visible error box of a thread, or null.
HWND ErrorBoxOf(DWORD thread) {
    HWND box = nullptr;
    EnumThreadWindows(thread, FindErrorBox, reinterpret_cast<LPARAM>(&box));
    return box;
}

// While an error box is up, no window of the program takes input, the box's owner (the form,
// active here) nor any other; when it goes, the windows that took input before take it again,
// and only those: one that was disabled already stays so.
TEST_F(FormTest, AnErrorBoxHoldsEveryWindowAndGivesBackOnlyWhatItTook) {
    const auto window = [](const wchar_t* text, DWORD style, int top) {
        winlib::UniqueWindow made(CreateWindowExW(0, L"STATIC", text, WS_POPUP | style, 0, top, 200,
                                                  40, nullptr, nullptr, nullptr, nullptr));
        ShowWindow(made.get(), SW_SHOWNOACTIVATE);
        return made;
    };
    const winlib::UniqueWindow other = window(L"another window of the program", 0, 0);
    const winlib::UniqueWindow disabled = window(L"a window disabled before", WS_DISABLED, 50);
    ASSERT_TRUE(other && disabled);
    ShowWindow(form->Handle(), SW_SHOWNORMAL);
    ASSERT_EQ(GetActiveWindow(), form->Handle());
    const std::vector<HWND> windows = {form->Handle(), other.get(), disabled.get()};

    // Seen while the box is up, from another thread, which then closes it.
    std::vector<BOOL> enabledWhileUp;
    std::thread watcher([&, thread = GetCurrentThreadId()] {
        HWND box = nullptr;
        if (!WaitUntil([&] { return (box = ErrorBoxOf(thread)) != nullptr; }, 30000)) {
            return; // the box never came: the test fails on what was not seen
        }
        for (const HWND each : windows) {
            enabledWhileUp.push_back(IsWindowEnabled(each));
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    winlib::Application.ShowException(L"I/O error 183");
    watcher.join();
    ASSERT_EQ(enabledWhileUp.size(), windows.size()) << "no error box was seen";
    EXPECT_EQ(enabledWhileUp, (std::vector<BOOL>{FALSE, FALSE, FALSE})) << "form, other, disabled";
    EXPECT_TRUE(IsWindowEnabled(form->Handle()));
    EXPECT_TRUE(IsWindowEnabled(other.get()));
    EXPECT_FALSE(IsWindowEnabled(disabled.get())) << "enabled a window the box had not disabled";
}

// What the error display handed the box, seen by a stand-in for Windows' boxes, which shows none.
struct BoxShown {
    std::wstring text;
    std::wstring caption;
    UINT flags = 0;
};
class RecordedBoxes final : public winlib::BoxWindows {
public:
    std::vector<BoxShown> shown;
    int ShowBox(HWND, const wchar_t* text, const wchar_t* caption, UINT flags) override {
        shown.push_back({text, caption, flags});
        return IDOK;
    }
    bool BringToFront(HWND) override { return true; }
    void Flash(HWND) override {}
};

// Whether the user interface reads from right to left, as Windows names its language
// ("GetUserPreferredUILanguages function", "LOCALE_IREADINGLAYOUT"): asked apart from the
// language number the error display goes by.
bool UserInterfaceReadsRightToLeft() {
    ULONG count = 0;
    std::vector<wchar_t> names(LOCALE_NAME_MAX_LENGTH * 8);
    auto length = static_cast<ULONG>(names.size());
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &length) ||
        count == 0) {
        ADD_FAILURE() << "no user-interface language: error " << GetLastError();
        return false;
    }
    DWORD layout = 0;
    if (GetLocaleInfoEx(names.data(), LOCALE_IREADINGLAYOUT | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<wchar_t*>(&layout), sizeof(layout) / sizeof(wchar_t)) ==
        0) {
        ADD_FAILURE() << "no reading layout for " << Utf8(names.data()) << ": error "
                      << GetLastError();
        return false;
    }
    return layout == 1;
}

// The error display reads its box from right to left where the user interface does, whatever the
// user's formats and the system's language: under Wine a prefix of its own has a Hebrew user
// interface on a US English system (TAVRIMO_EXPECTED_RIGHT_TO_LEFT); on Windows, the machine's
// own setting.
TEST(ErrorDisplayTest, ReadsFromRightToLeftWhereTheUserInterfaceDoes) {
    const bool rightToLeft = UserInterfaceReadsRightToLeft();
    if (const char* expected = std::getenv("TAVRIMO_EXPECTED_RIGHT_TO_LEFT")) {
        ASSERT_EQ(rightToLeft, std::string(expected) == "1") << "the prefix is not in its setting";
    }
    RecordedBoxes boxes;
    winlib::Application.SetTitle(L"Tavrimo");
    winlib::BoxWindows& windows = winlib::Application.ErrorBoxes().Use(boxes);
    winlib::Application.ShowException(L"I/O error 183");
    winlib::Application.ErrorBoxes().Use(windows);
    ASSERT_EQ(boxes.shown.size(), 1u);
    const BoxShown& shown = boxes.shown[0];
    EXPECT_EQ(shown.text, L"I/O error 183.");
    EXPECT_EQ(shown.caption, L"Tavrimo");
    EXPECT_EQ(shown.flags,
              static_cast<UINT>(MB_OK | MB_ICONERROR | (rightToLeft ? MB_RTLREADING : 0)))
        << "the user interface reads " << (rightToLeft ? "right to left" : "left to right");
}

// A stand-in for Windows' boxes that shows a window of its own, owned as a box is, and, while it
// is up, has the user click the held form (WM_SETCURSOR, HTERROR, as Windows sends it for a click
// on a disabled window); it records what the hold asks of Windows. Where nested is set, the first
// box shows a second, owned by it, as the error display would for an error while a box is up.
class ClickingBoxes final : public winlib::BoxWindows {
public:
    ClickingBoxes(HWND form, bool refuseFront) : form_(form), refuseFront_(refuseFront) {}
    bool nested = false;
    std::vector<HWND> boxes;          // made, outermost first
    std::vector<HWND> broughtToFront; // while a click was handled
    std::vector<HWND> flashed;
    POINT ownerCentre{}; // of the first box's owner, as the box was shown
    LRESULT clickResult = 0;

    int ShowBox(HWND owner, const wchar_t*, const wchar_t*, UINT) override {
        if (boxes.empty()) {
            RECT placed{};
            GetWindowRect(owner, &placed);
            ownerCentre = {placed.left, placed.top};
        }
        const winlib::UniqueWindow box(CreateWindowExW(0, L"STATIC", L"box", WS_POPUP | WS_VISIBLE,
                                                       0, 0, 100, 50, owner, nullptr, nullptr,
                                                       nullptr));
        boxes.push_back(box.get());
        EnableWindow(owner, FALSE); // as MessageBoxW does with its owner
        if (nested && boxes.size() == 1) {
            (void)winlib::Application.ErrorBoxes().Show(box.get(), form_, L"second", L"Tavrimo",
                                                        MB_OK);
        } else {
            clicking_ = true;
            clickResult = SendMessageW(form_, WM_SETCURSOR, reinterpret_cast<WPARAM>(form_),
                                       MAKELPARAM(static_cast<WORD>(HTERROR), WM_LBUTTONDOWN));
            clicking_ = false;
        }
        EnableWindow(owner, TRUE);
        return IDOK;
    }
    bool BringToFront(HWND window) override {
        if (clicking_) {
            broughtToFront.push_back(window);
        }
        return !refuseFront_;
    }
    void Flash(HWND window) override { flashed.push_back(window); }

private:
    HWND form_;
    bool refuseFront_;
    bool clicking_ = false;
};

// Shows one box through the application's hold, the one the form asks, with the stand-in, owned by
// a hidden window of the test's own, as the application's is: never shown, 0 by 0 at the top left
// of the primary monitor.
void ShowABoxThrough(ClickingBoxes& boxes, HWND form) {
    const winlib::UniqueWindow owner(CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 0, 0,
                                                     nullptr, nullptr, nullptr, nullptr));
    winlib::ErrorBoxHold& hold = winlib::Application.ErrorBoxes();
    winlib::BoxWindows& windows = hold.Use(boxes);
    (void)hold.Show(owner.get(), form, L"I/O error 183.", L"Tavrimo", MB_OK);
    (void)hold.Use(windows);
}

// A click on the form held by a box brings the box to the front; where Windows refuses, the form
// flashes, and the default handling (which beeps) follows.
TEST_F(FormTest, AClickOnTheHeldFormBringsTheBoxOrFlashesTheForm) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "allowed");
        ShowWindow(form->Handle(), SW_SHOWNORMAL);
        ClickingBoxes boxes(form->Handle(), refused);
        ShowABoxThrough(boxes, form->Handle());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.broughtToFront, std::vector<HWND>{boxes.boxes[0]});
        EXPECT_EQ(boxes.flashed, refused ? std::vector<HWND>{form->Handle()} : std::vector<HWND>{});
        if (!refused) {
            EXPECT_EQ(boxes.clickResult, TRUE) << "the click went on to the default handling";
        }
        EXPECT_FALSE(winlib::Application.ErrorBoxes().IsUp());
        EXPECT_TRUE(IsWindowEnabled(form->Handle()));
    }
}

// A box that shows another while it is up (and is disabled by it): a click on the form brings the
// inner one, the one to answer first.
TEST_F(FormTest, AClickOnTheHeldFormBringsTheInnerBoxOfTwo) {
    ShowWindow(form->Handle(), SW_SHOWNORMAL);
    ClickingBoxes boxes(form->Handle(), false);
    boxes.nested = true;
    ShowABoxThrough(boxes, form->Handle());
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.broughtToFront, std::vector<HWND>{boxes.boxes[1]})
        << "outer " << boxes.boxes[0] << ", inner " << boxes.boxes[1];
    EXPECT_TRUE(IsWindowEnabled(form->Handle()));
}

// The hidden owner is put at the centre of the form's monitor before its box is shown, where the
// box then opens: beside the form, on whichever monitor it is, not on the primary one.
TEST_F(FormTest, TheHiddenOwnerOfABoxIsPutOnTheFormsMonitor) {
    ShowWindow(form->Handle(), SW_SHOWNORMAL);
    ClickingBoxes boxes(form->Handle(), false);
    ShowABoxThrough(boxes, form->Handle());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(
        GetMonitorInfoW(MonitorFromWindow(form->Handle(), MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& work = monitor.rcWork;
    EXPECT_EQ(boxes.ownerCentre.x, work.left + (work.right - work.left) / 2);
    EXPECT_EQ(boxes.ownerCentre.y, work.top + (work.bottom - work.top) / 2);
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

// A hook on this thread alone.
winlib::UniqueHook ThreadHook(int type, HOOKPROC procedure) {
    return winlib::UniqueHook(SetWindowsHookExW(type, procedure, nullptr, GetCurrentThreadId()));
}

// A control that cannot be made, halfway through building the form: the error reaches the caller,
// and the form's window is taken down as any window is, its own default handling included.
TEST(FormConstructionTest, AControlThatCannotBeMadeTakesTheFormsWindowDownWhole) {
    winlib::Application.Initialize();
    formsDestroyed.clear();
    buttonsToAllow = 1; // Button1 and Memo1 are made, Button2 is not
    {
        const winlib::UniqueHook refuse = ThreadHook(WH_CBT, RefuseButtons);
        const winlib::UniqueHook record = ThreadHook(WH_CALLWNDPROCRET, RecordNcDestroy);
        ASSERT_TRUE(refuse && record);
        EXPECT_THROW(TForm1{winlib::Application}, winlib::Exception);
    }
    ASSERT_EQ(formsDestroyed.size(), 1u);
    EXPECT_FALSE(IsWindow(formsDestroyed[0].window));
    EXPECT_EQ(formsDestroyed[0].userData, 0) << "the window still points at the form";
    EXPECT_EQ(formsDestroyed[0].textLength, 0) << "the default handling never freed the caption";
    EXPECT_TRUE(ProcessHeapsAreSound());
}

} // namespace
