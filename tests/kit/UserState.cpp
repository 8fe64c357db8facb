#include "Runner.h"

#include <system_error>

#include "support/ShellFolderKeys.h"
#include "winlib/UniqueHandle.h"

namespace runner {
namespace {

using winlib::UniqueKey;

// The tests' Shell Folders fixture (tests/support/ShellFolderFixture.cpp) keeps its copy under
// FixtureCopyRoot.
using shell_folder_keys::FixtureCopy;
using shell_folder_keys::FixtureCopyRoot;
using shell_folder_keys::FixtureCopyWholeMark;
using shell_folder_keys::ShellFolders;
using shell_folder_keys::UserShellFolders;

// Each value the guard keeps: key and name.
constexpr std::pair<const wchar_t*, const wchar_t*> Watched[] = {
    {UserShellFolders, L"Desktop"}, {UserShellFolders, L"Templates"},    {FixtureCopy, L"Desktop"},
    {FixtureCopy, L"Templates"},    {FixtureCopy, FixtureCopyWholeMark},
};

// Where the guard keeps the user's state while the tests run: each value under its key and name
// ("key\name"), as it was, and what marks the whole.
constexpr wchar_t KeptKey[] = L"Software\\Tavrimo test kit\\User state";
constexpr wchar_t KeptRoot[] = L"Software\\Tavrimo test kit";
constexpr wchar_t KeptWhole[] = L"(kept whole)";
constexpr wchar_t KeptFixtureCopy[] = L"(the fixture's copy was there)";

constexpr wchar_t GodModeSuffix[] = L".{ED7BA470-8E54-465E-825C-99712043E01C}";

bool EndsWithGodModeSuffix(const std::wstring& name) {
    const std::size_t length = std::wcslen(GodModeSuffix);
    return name.size() >= length &&
           _wcsicmp(name.c_str() + name.size() - length, GodModeSuffix) == 0;
}

std::wstring Expanded(const std::wstring& text) {
    const DWORD length = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    std::wstring expanded(length, L'\0');
    if (length == 0 || ExpandEnvironmentStringsW(text.c_str(), expanded.data(), length) != length) {
        return text;
    }
    expanded.pop_back();
    return expanded;
}

bool KeyExists(const wchar_t* path) {
    UniqueKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

UniqueKey CreateKey(const wchar_t* path) {
    UniqueKey key;
    RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    nullptr, key.put(), nullptr);
    return key;
}

std::wstring KeptName(const std::pair<std::wstring, std::wstring>& value) {
    return value.first + L"\\" + value.second;
}

// The state kept by a run, if it was kept whole.
std::optional<UserState> KeptUserState() {
    UniqueKey kept;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KeptKey, 0, KEY_QUERY_VALUE, kept.put()) !=
            ERROR_SUCCESS ||
        !registry::Read(kept.get(), KeptWhole).value) {
        return std::nullopt;
    }
    UserState state;
    for (const auto& [key, name] : Watched) {
        state.values[{key, name}] = registry::Read(kept.get(), KeptName({key, name}).c_str()).value;
    }
    state.fixtureCopy = registry::Read(kept.get(), KeptFixtureCopy).value.has_value();
    return state;
}

void DropKeptUserState() {
    RegDeleteTreeW(HKEY_CURRENT_USER, KeptRoot);
    RegDeleteKeyW(HKEY_CURRENT_USER, KeptRoot);
}

// Puts back the values that differ from before, and only those; false if one could not be.
bool PutBack(const UserState& before) {
    const UserState now = ReadUserState();
    if (!before.fixtureCopy && now.fixtureCopy) {
        // A copy that was not there before is the run's: it goes whole.
        RegDeleteTreeW(HKEY_CURRENT_USER, FixtureCopyRoot);
        RegDeleteKeyW(HKEY_CURRENT_USER, FixtureCopyRoot);
    }
    bool whole = true;
    for (const auto& [where, value] : before.values) {
        const auto found = now.values.find(where);
        if (found != now.values.end() && found->second == value) {
            continue;
        }
        if (where.first == FixtureCopy && !before.fixtureCopy) {
            continue;
        }
        const UniqueKey key = CreateKey(where.first.c_str());
        whole = key && registry::Write(key.get(), where.second.c_str(), value) == ERROR_SUCCESS &&
                whole;
    }
    return whole;
}

} // namespace

UserState ReadUserState() {
    UserState state;
    for (const auto& [key, name] : Watched) {
        state.values[{key, name}] = registry::Read(HKEY_CURRENT_USER, key, name).value;
    }
    state.fixtureCopy = KeyExists(FixtureCopy);
    // The desktop and templates folders, as the shell has them and as the program reads them.
    std::set<std::wstring> folders;
    for (const wchar_t* name : {L"Desktop", L"Templates"}) {
        if (const auto folder = registry::TextOf(state.values[{UserShellFolders, name}])) {
            folders.insert(Expanded(*folder));
        }
        if (const auto folder =
                registry::TextOf(registry::Read(HKEY_CURRENT_USER, ShellFolders, name).value)) {
            folders.insert(*folder);
        }
    }
    for (const std::wstring& folder : folders) {
        std::error_code error;
        for (const auto& item : fs::directory_iterator(folder, error)) {
            if (EndsWithGodModeSuffix(item.path().filename().wstring())) {
                state.godModeFolders.insert(item.path().wstring());
            }
        }
    }
    return state;
}

void KeepUserState(const UserState& state) {
    DropKeptUserState();
    const UniqueKey kept = CreateKey(KeptKey);
    if (!kept) {
        return;
    }
    for (const auto& [where, value] : state.values) {
        if (value && registry::Write(kept.get(), KeptName(where).c_str(), value) != ERROR_SUCCESS) {
            return; // not whole, so never put back
        }
    }
    const registry::Value mark{REG_DWORD, {1, 0, 0, 0}};
    if (state.fixtureCopy && registry::Write(kept.get(), KeptFixtureCopy, mark) != ERROR_SUCCESS) {
        return;
    }
    (void)registry::Write(kept.get(), KeptWhole, mark);
}

bool PutBackKeptUserState() {
    const std::optional<UserState> kept = KeptUserState();
    // What could not be put back stays kept, for the next run.
    if (!kept || PutBack(*kept)) {
        DropKeptUserState();
    }
    return kept.has_value();
}

} // namespace runner
