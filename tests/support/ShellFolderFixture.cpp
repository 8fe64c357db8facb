#include "ShellFolderFixture.h"

#include <algorithm>
#include <optional>

#include "godmode/GodModeFolder.h"
#include "support/Utf.h"
#include "winlib/UniqueHandle.h"

namespace {

constexpr wchar_t ShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t UserShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// The user's own User Shell Folders values while a test has them changed; "Saved" marks the copy
// as whole, and a name missing from it was missing from User Shell Folders.
constexpr wchar_t SavedKey[] = L"Software\\Tavrimo tests\\User Shell Folders";
constexpr wchar_t SavedRoot[] = L"Software\\Tavrimo tests";
constexpr const wchar_t* MirroredNames[] = {L"Desktop", L"Templates"};

winlib::UniqueKey CreateKey(const wchar_t* path) {
    winlib::UniqueKey key;
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, key.put(), nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS) << "cannot create a key";
    return key;
}

// Puts the Shell Folders key into the state the shell keeps it in, whatever an earlier test,
// or a run stopped halfway, left there: one REG_SZ value for each User Shell Folders entry,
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
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = std::size(name);
        wchar_t data[MAX_PATH];
        DWORD dataSize = sizeof(data);
        DWORD type = REG_NONE;
        const LSTATUS status = RegEnumValueW(source.get(), index, name, &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        ASSERT_EQ(status, ERROR_SUCCESS);
        ASSERT_TRUE(type == REG_SZ || type == REG_EXPAND_SZ) << type;
        data[std::min<std::size_t>(dataSize / sizeof(wchar_t), MAX_PATH - 1)] = L'\0';
        wchar_t expanded[MAX_PATH];
        const DWORD length = ExpandEnvironmentStringsW(data, expanded, MAX_PATH);
        ASSERT_TRUE(length > 0 && length <= MAX_PATH);
        ASSERT_EQ(RegSetValueExW(target.get(), name, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(expanded), length * sizeof(wchar_t)),
                  ERROR_SUCCESS);
    }
}

// A string value of a key, or nothing.
std::optional<std::wstring> StringValue(HKEY key, const wchar_t* name, DWORD* type = nullptr) {
    wchar_t data[MAX_PATH] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD found = REG_NONE;
    if (RegQueryValueExW(key, name, nullptr, &found, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        (found != REG_SZ && found != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    if (type != nullptr) {
        *type = found;
    }
    return std::wstring(data);
}

void SetStringValue(HKEY key, const wchar_t* name, DWORD type, const std::wstring& value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Puts the user's User Shell Folders values back from the copy, if a test (this one, or one of a
// run that was stopped) left one.
void RestoreUserShellFolders() {
    winlib::UniqueKey saved;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SavedKey, 0, KEY_READ, saved.put()) != ERROR_SUCCESS) {
        return;
    }
    if (RegQueryValueExW(saved.get(), L"Saved", nullptr, nullptr, nullptr, nullptr) ==
        ERROR_SUCCESS) {
        const winlib::UniqueKey user = CreateKey(UserShellFolders);
        for (const wchar_t* name : MirroredNames) {
            DWORD type = REG_EXPAND_SZ;
            if (const auto value = StringValue(saved.get(), name, &type)) {
                SetStringValue(user.get(), name, type, *value);
            } else {
                RegDeleteValueW(user.get(), name);
            }
        }
    }
    saved.reset();
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, SavedRoot), ERROR_SUCCESS);
    RegDeleteKeyW(HKEY_CURRENT_USER, SavedRoot);
}

// Gives the shell the same folder the test gave the program, keeping a copy of the user's values
// first.
void MirrorIntoUserShellFolders(const std::wstring& name, DWORD type, const std::wstring& value) {
    const winlib::UniqueKey user = CreateKey(UserShellFolders);
    const winlib::UniqueKey saved = CreateKey(SavedKey);
    if (RegQueryValueExW(saved.get(), L"Saved", nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
        for (const wchar_t* mirrored : MirroredNames) {
            DWORD userType = REG_EXPAND_SZ;
            if (const auto original = StringValue(user.get(), mirrored, &userType)) {
                SetStringValue(saved.get(), mirrored, userType, *original);
            }
        }
        const DWORD whole = 1;
        ASSERT_EQ(RegSetValueExW(saved.get(), L"Saved", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&whole), sizeof(whole)),
                  ERROR_SUCCESS);
    }
    SetStringValue(user.get(), name.c_str(), type, value);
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
    for (int attempt = 0; attempt < 50; ++attempt) {
        RemoveTree(folder);
        if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return true;
        }
        Sleep(100);
    }
    return false;
}

std::wstring TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names; the scratch folder is one level.
    std::replace(name.begin(), name.end(), '/', '.');
    return Utf16(name);
}

} // namespace

void ShellFolderFixture::SetUp() {
    ASSERT_NO_FATAL_FAILURE(RestoreUserShellFolders());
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
            DWORD type = REG_NONE;
            const std::optional<std::wstring> now = StringValue(key.get(), name.c_str(), &type);
            EXPECT_TRUE(now == value.data && type == value.type)
                << "the shell rewrote Shell Folders: " << Utf8(name)
                << " is no longer the value the test gave it";
        }
    }
    RestoreUserShellFolders();
    ResetShellFoldersKey();
    // A process the test started and ended may hold the folder as its current one for a moment
    // after it is signalled as ended.
    WaitUntilGone(scratch.wstring());
}

void ShellFolderFixture::SetString(const std::wstring& name, const std::wstring& value,
                                   DWORD type) {
    winlib::UniqueKey key = CreateKey(ShellFolders);
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type,
                             reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // What the shell can hold as a folder: a path of either string type that Windows can make.
    const bool folder = (type == REG_SZ || type == REG_EXPAND_SZ) && value.size() < MAX_PATH &&
                        std::find(std::begin(MirroredNames), std::end(MirroredNames), name) !=
                            std::end(MirroredNames);
    if (folder) {
        ASSERT_NO_FATAL_FAILURE(MirrorIntoUserShellFolders(name, type, value));
        set_[name] = {type, value};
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
