// The copy of the user's own User Shell Folders values that the Shell Folders fixture keeps while
// a test gives the shell its folders: through the real registry.
#include <gtest/gtest.h>

#include "support/ShellFolderFixture.h"
#include "support/ShellFolderKeys.h"
#include "winlib/UniqueHandle.h"

namespace {

using shell_folder_keys::UserShellFolders;

using UserShellFoldersCopyTest = ShellFolderFixture;

// A value longer than MAX_PATH, or of a type that is no string, comes back as it was: a copy that
// missed it, yet was marked whole, would delete the user's value when it is put back.
TEST_F(UserShellFoldersCopyTest, PutsBackValuesOfAnyLengthAndType) {
    winlib::UniqueKey user;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, UserShellFolders, 0, KEY_ALL_ACCESS, user.put()),
              ERROR_SUCCESS);
    // This prefix's own values, put back however the test ends.
    struct Afterwards {
        HKEY key;
        registry::Reading desktop;
        registry::Reading templates;
        ~Afterwards() {
            user_shell_folders::PutBack();
            EXPECT_EQ(registry::Write(key, L"Desktop", desktop.value), ERROR_SUCCESS);
            EXPECT_EQ(registry::Write(key, L"Templates", templates.value), ERROR_SUCCESS);
        }
    } const afterwards{user.get(), registry::Read(user.get(), L"Desktop"),
                       registry::Read(user.get(), L"Templates")};
    ASSERT_TRUE(afterwards.desktop.Known() && afterwards.templates.Known());

    const registry::Value longDesktop =
        registry::StringValue(L"%USERPROFILE%\\" + std::wstring(300, L'x'), REG_EXPAND_SZ);
    const registry::Value binaryTemplates{REG_BINARY, {1, 2, 3, 0, 5}};
    ASSERT_EQ(registry::Write(user.get(), L"Desktop", longDesktop), ERROR_SUCCESS);
    ASSERT_EQ(registry::Write(user.get(), L"Templates", binaryTemplates), ERROR_SUCCESS);

    // What a test does: gives the shell its folders, which keeps the copy first.
    SetString(L"Desktop", scratch.wstring());
    SetString(L"Templates", scratch.wstring());
    EXPECT_EQ(registry::TextOf(registry::Read(user.get(), L"Desktop").value), scratch.wstring());

    user_shell_folders::PutBack();
    EXPECT_EQ(registry::Read(user.get(), L"Desktop").value, longDesktop);
    EXPECT_EQ(registry::Read(user.get(), L"Templates").value, binaryTemplates);
}

} // namespace
