// The runner's guard of the user's own values, through the real registry: it changes the User
// Shell Folders values of the Windows it runs on, and so runs where the Shell Folders tests do.
#include "Runner.h"

#include <gtest/gtest.h>

#include "support/ShellFolderFixture.h"
#include "support/ShellFolderKeys.h"
#include "winlib/UniqueHandle.h"

namespace runner {
namespace {

using shell_folder_keys::UserShellFolders;

winlib::UniqueKey Open(const wchar_t* path) {
    winlib::UniqueKey key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    return key;
}

// What a run that was ended halfway leaves: the user's state kept, a test's desktop, a templates
// value that was not there, and the fixture's copy. The next run puts back exactly the state kept.
TEST(UserStateTest, TheStateARunKeptIsPutBackByTheNextAndOnlyOnce) {
    // Whatever an earlier test, or an interrupted run of this one, left kept.
    user_shell_folders::PutBack();
    (void)PutBackKeptUserState();
    const winlib::UniqueKey user = Open(UserShellFolders);
    const registry::Reading templates = registry::Read(user.get(), L"Templates");
    ASSERT_TRUE(templates.Known());
    ASSERT_EQ(registry::Write(user.get(), L"Templates", std::nullopt), ERROR_SUCCESS);
    const UserState before = ReadUserState();
    EXPECT_FALSE(before.fixtureCopy);

    KeepUserState(before);
    EXPECT_EQ(registry::Write(user.get(), L"Desktop", registry::StringValue(L"C:\\elsewhere")),
              ERROR_SUCCESS);
    EXPECT_EQ(registry::Write(user.get(), L"Templates", registry::StringValue(L"C:\\elsewhere")),
              ERROR_SUCCESS);
    user_shell_folders::Keep();
    EXPECT_NE(ReadUserState(), before);

    EXPECT_TRUE(PutBackKeptUserState());
    EXPECT_EQ(ReadUserState(), before);
    EXPECT_FALSE(PutBackKeptUserState()) << "kept once, put back twice";

    EXPECT_EQ(registry::Write(user.get(), L"Templates", templates.value), ERROR_SUCCESS);
}

} // namespace
} // namespace runner
