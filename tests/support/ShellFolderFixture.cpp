#include "ShellFolderFixture.h"

#include <algorithm>
#include <vector>

#include "godmode/GodModeFolder.h"
#include "support/ShellFolderKeys.h"
#include "support/Utf.h"
#include "support/Wait.h"
#include "winlib/UniqueHandle.h"

namespace {

// The copy of the user's values.
using shell_folder_keys::FixtureCopy;
using shell_folder_keys::FixtureCopyRoot;
using shell_folder_keys::FixtureCopyWholeMark;
using shell_folder_keys::ShellFolders;
using shell_folder_keys::UserShellFolders;
constexpr const wchar_t* MirroredNames[] = {L"Desktop", L"Templates"};

winlib::UniqueKey CreateKey(const wchar_t* path) {
    winlib::UniqueKey key;
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, key.put(), nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS) << "cannot create a key";
    return key;
}

// The names of a key's values.
std::vector<std::wstring> ValueNames(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384]; // the longest name a value can have
        DWORD length = std::size(name);
        if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(name, length);
    }
}

std::wstring Expanded(const std::wstring& text) {
    std::wstring expanded(text.size() + 1, L'\0');
    for (;;) {
        const DWORD length = ExpandEnvironmentStringsW(text.c_str(), expanded.data(),
                                                       static_cast<DWORD>(expanded.size()));
        if (length == 0) {
            return text;
        }
        if (length <= expanded.size()) {
            expanded.resize(length - 1);
            return expanded;
        }
        expanded.resize(length);
    }
}

// Puts the Shell Folders key into the state the shell keeps it in, whatever an earlier test,
// or a run stopped halfway, left there: one REG_SZ value for each User Shell Folders folder,
// with its environment references expanded. Wine's own programs write these values back
// whenever they look a folder up, so any other state would change under a test's feet.
void ResetShellFoldersKey() {
    const LSTATUS deleted = RegDeleteTreeW(HKEY_CURRENT_USER, ShellFolders);
    ASSERT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) << deleted;

    winlib::UniqueKey source;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, UserShellFolders, 0, KEY_READ, source.put()),
              ERROR_SUCCESS);
    const winlib::UniqueKey target = CreateKey(ShellFolders);
    ASSERT_TRUE(target.valid());
    for (const std::wstring& name : ValueNames(source.get())) {
        // A value of another type names no folder, and the shell writes none for it.
        if (const auto folder =
                registry::TextOf(registry::Read(source.get(), name.c_str()).value)) {
            ASSERT_EQ(registry::Write(target.get(), name.c_str(),
                                      registry::StringValue(Expanded(*folder))),
                      ERROR_SUCCESS);
        }
    }
}

// Deletes a folder and everything in it, paths longer than MAX_PATH included; links are
// removed, not followed.
void RemoveTree(const std::wstring& folder) {
    const std::wstring path = L"\\\\?\\" + folder;
    WIN32_FIND_DATAW found;
    const winlib::UniqueFind search(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (search) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                  (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
            if (isFolder) {
                RemoveTree(folder + L"\\" + name);
            } else {
                DeleteFileW((path + L"\\" + name).c_str());
            }
        } while (FindNextFileW(search.get(), &found));
    }
    RemoveDirectoryW(path.c_str());
}

// Removes the folder, trying again for a few seconds while something still holds it.
bool WaitUntilGone(const std::wstring& folder) {
    return WaitUntil(
        [&] {
            RemoveTree(folder);
            return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
        },
        5000, 100);
}

std::wstring TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names; the scratch folder is one level.
    std::replace(name.begin(), name.end(), '/', '.');
    return Utf16(name);
}

} // namespace

namespace user_shell_folders {

void Keep() {
    const winlib::UniqueKey user = CreateKey(UserShellFolders);
    const winlib::UniqueKey saved = CreateKey(FixtureCopy);
    ASSERT_TRUE(user.valid() && saved.valid());
    if (registry::Read(saved.get(), FixtureCopyWholeMark).value) {
        return;
    }
    for (const wchar_t* name : MirroredNames) {
        const registry::Reading original = registry::Read(user.get(), name);
        ASSERT_TRUE(original.Known())
            << "cannot read the user's " << Utf8(name) << ": error " << original.status;
        ASSERT_EQ(registry::Write(saved.get(), name, original.value), ERROR_SUCCESS);
    }
    const DWORD whole = 1;
    ASSERT_EQ(RegSetValueExW(saved.get(), FixtureCopyWholeMark, 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&whole), sizeof(whole)),
              ERROR_SUCCESS);
}

void PutBack() {
    winlib::UniqueKey saved;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, FixtureCopy, 0, KEY_READ, saved.put()) != ERROR_SUCCESS) {
        return;
    }
    // A copy without its mark was stopped before it was whole, and before anything was changed.
    if (registry::Read(saved.get(), FixtureCopyWholeMark).value) {
        const winlib::UniqueKey user = CreateKey(UserShellFolders);
        ASSERT_TRUE(user.valid());
        for (const wchar_t* name : MirroredNames) {
            const registry::Reading copy = registry::Read(saved.get(), name);
            ASSERT_TRUE(copy.Known()) << "cannot read the copy of " << Utf8(name);
            ASSERT_EQ(registry::Write(user.get(), name, copy.value), ERROR_SUCCESS);
        }
    }
    saved.reset();
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, FixtureCopyRoot), ERROR_SUCCESS);
    RegDeleteKeyW(HKEY_CURRENT_USER, FixtureCopyRoot);
}

} // namespace user_shell_folders

void ShellFolderFixture::SetUp() {
    ASSERT_NO_FATAL_FAILURE(user_shell_folders::PutBack());
    ASSERT_NO_FATAL_FAILURE(ResetShellFoldersKey());
    // The folder a test makes where the current drive's root is used.
    ASSERT_TRUE(WaitUntilGone(std::wstring(L"C:") + godmode::GodModeSuffix));
    scratch = std::filesystem::path(L"C:\\tavrimo-tests") / TestName();
    ASSERT_TRUE(WaitUntilGone(scratch.wstring()))
        << "the scratch folder of an earlier run cannot be removed";
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
}

void ShellFolderFixture::TearDown() {
    std::filesystem::current_path(L"C:\\");
    if (!set_.empty()) {
        const winlib::UniqueKey key = CreateKey(ShellFolders);
        for (const auto& [name, value] : set_) {
            EXPECT_EQ(registry::Read(key.get(), name.c_str()).value, value)
                << "the shell rewrote Shell Folders: " << Utf8(name)
                << " is no longer the value the test gave it";
        }
    }
    user_shell_folders::PutBack();
    ResetShellFoldersKey();
    // A process the test started and ended may hold the folder as its current one for a moment
    // after it is signalled as ended.
    WaitUntilGone(scratch.wstring());
}

void ShellFolderFixture::SetString(const std::wstring& name, const std::wstring& value,
                                   DWORD type) {
    const registry::Value given = registry::StringValue(value, type);
    winlib::UniqueKey key = CreateKey(ShellFolders);
    ASSERT_EQ(registry::Write(key.get(), name.c_str(), given), ERROR_SUCCESS);
    // What the shell can hold as a folder: a path of either string type that Windows can make.
    const bool folder = (type == REG_SZ || type == REG_EXPAND_SZ) && value.size() < MAX_PATH &&
                        std::find(std::begin(MirroredNames), std::end(MirroredNames), name) !=
                            std::end(MirroredNames);
    if (folder) {
        // The shell takes the folder from User Shell Folders: it gets the same one, once the
        // user's own values are kept.
        ASSERT_NO_FATAL_FAILURE(user_shell_folders::Keep());
        const winlib::UniqueKey user = CreateKey(UserShellFolders);
        ASSERT_EQ(registry::Write(user.get(), name.c_str(), given), ERROR_SUCCESS);
        set_[name] = given;
    } else {
        set_.erase(name);
    }
}

void ShellFolderFixture::SetDword(const std::wstring& name, DWORD value) {
    winlib::UniqueKey key = CreateKey(ShellFolders);
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&value), sizeof(value)),
              ERROR_SUCCESS);
}

void ShellFolderFixture::DeleteShellFoldersKey() {
    set_.clear();
    const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, ShellFolders);
    EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
    RegDeleteKeyW(HKEY_CURRENT_USER, ShellFolders);
}
