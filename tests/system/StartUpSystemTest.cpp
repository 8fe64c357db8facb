// What the program sets up for the whole process, through the real Win32 API: where DLLs are
// loaded from, how critical errors are reported, and COM for the shell's launches.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include "godmode/Win32System.h"
#include "winlib/Application.h"
#include "winlib/SystemLibraries.h"
#include "winlib/UniqueHandle.h"

namespace {

// heap_check.dll lies beside this test program, as a planted DLL would beside Tavrimo.exe.
constexpr wchar_t Planted[] = L"heap_check.dll";

TEST(DllSearchTest, AfterTheRestrictionDllsLoadByNameFromTheSystemDirectoryOnly) {
    ASSERT_TRUE(winlib::UniqueModule(LoadLibraryW(Planted)))
        << "the program's own folder is searched until the restriction";

    ASSERT_TRUE(winlib::RestrictDllSearchToSystem());
    EXPECT_EQ(LoadLibraryW(Planted), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(LoadLibraryW(L"version.dll"), nullptr) << "a system DLL is still found by name";
    EXPECT_NE(winlib::LoadSystemLibrary(L"shell32.dll"), nullptr);
}

// Desktop or Templates on a card reader left empty: the call that meets the drive fails, and the
// program shows its own error (21, the device is not ready), with no box of the system's before
// it. The modes the process was started with, which a child inherits from its parent, stay.
TEST(ErrorModeTest, StartUpFailsCriticalErrorsAndKeepsTheModesItWasStartedWith) {
    const UINT before = GetErrorMode();
    SetErrorMode((before | SEM_NOOPENFILEERRORBOX) & ~SEM_FAILCRITICALERRORS);
    winlib::Application.Initialize();
    const UINT after = GetErrorMode();
    SetErrorMode(before);
    EXPECT_EQ(after, (before | SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS));
}

TEST(ShellLaunchTest, TheFirstLaunchStartsComApartmentThreaded) {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    ASSERT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED)
        << "start-up does not pay for COM";

    wchar_t system[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    godmode::Win32System windows;
    windows.ShellStart(nullptr, L"open", std::wstring(system) + L"\\cmd.exe", L"/c exit", SW_HIDE);

    ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
    // Asking again for the same apartment only counts up; another one is refused.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
}

} // namespace
