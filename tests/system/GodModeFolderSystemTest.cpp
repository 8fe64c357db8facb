#include "godmode/GodModeFolder.h"
#include "godmode/ShellFolders.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/ShellFolderFixture.h"
#include "winlib/Exceptions.h"

namespace {

namespace fs = std::filesystem;
using namespace godmode;

const std::wstring Name = std::wstring(GodModeSuffix).substr(1);

template <typename Error, typename Command> std::wstring MessageOf(Command command) {
    try {
        command();
    } catch (const Error& e) {
        return e.Message();
    }
    return L"(no error)";
}

using ShellFolderSystemTest = ShellFolderFixture;

TEST_F(ShellFolderSystemTest, DwordDesktopIsAnInvalidDataType) {
    SetDword(L"Desktop", 42);
    EXPECT_EQ(MessageOf<winlib::ERegistryException>([&] { (void)GetDesktopFolder(system); }),
              L"Invalid data type for 'Desktop'");
}

TEST_F(ShellFolderSystemTest, ExpandSzStaysUnexpanded) {
    SetString(L"Templates", L"%USERPROFILE%\\Templates", REG_EXPAND_SZ);
    EXPECT_EQ(GetTemplatesFolder(system), L"%USERPROFILE%\\Templates");
}

TEST_F(ShellFolderSystemTest, CreateOnDesktopCreatesTheFolderOnceAndLeavesItAlone) {
    SetString(L"Desktop", scratch.wstring());
    CreateOnDesktop(system);
    const fs::path folder = scratch / Name;
    ASSERT_TRUE(fs::is_directory(folder));
    std::ofstream(folder / L"kept.txt") << "kept";

    CreateOnDesktop(system);
    EXPECT_TRUE(fs::exists(folder / L"kept.txt")) << "the second call replaced the folder";
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 1);
}

TEST_F(ShellFolderSystemTest, CreationFailuresCarryTheSystemErrorCode) {
    // A file that already has the folder's name.
    SetString(L"Desktop", scratch.wstring());
    std::ofstream(scratch / Name) << "a file";
    EXPECT_EQ(MessageOf<winlib::EInOutError>([&] { CreateOnDesktop(system); }), L"I/O error 183");

    // A location whose folder does not exist: the parent is not created.
    SetString(L"Desktop", (scratch / L"missing").wstring());
    EXPECT_EQ(MessageOf<winlib::EInOutError>([&] { CreateOnDesktop(system); }),
              L"The specified path was not found");
    EXPECT_FALSE(fs::exists(scratch / L"missing"));
}

// The shell writes Shell Folders again from User Shell Folders when it looks a folder up, as it
// can at any moment while a program test runs: the folder a test gives stays the one the program
// reads, and the user's own User Shell Folders values come back when the test ends.
TEST_F(ShellFolderSystemTest, TheShellLookingUpTheDesktopKeepsTheTestsFolder) {
    SetString(L"Desktop", scratch.wstring());
    wchar_t looked[MAX_PATH] = {};
    ASSERT_EQ(
        SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, looked),
        S_OK);
    EXPECT_EQ(fs::path(looked), scratch);
    EXPECT_EQ(GetDesktopFolder(system), scratch.wstring());
}

TEST_F(ShellFolderSystemTest, MissingKeyCreatesAtTheRootOfTheCurrentDrive) {
    DeleteShellFoldersKey();
    ASSERT_EQ(GetDesktopFolder(system), L"");
    const fs::path atRoot = fs::path(L"C:\\") / Name;
    fs::remove(atRoot);

    CreateOnDesktop(system);
    EXPECT_TRUE(fs::is_directory(atRoot));
    fs::remove(atRoot);
}

} // namespace
