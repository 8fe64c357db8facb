/*
 * Describes the drive and the user's registry as sets of text lines, so that two snapshots can be
 * compared by plain set difference. The drive side walks folders with the Win32 find functions;
 * the registry side runs reg.exe, reads its export file back and, outside Wine, drops the keys in
 * a table of Windows' own records. A failed export or a listing cut short is reported as a
 * GoogleTest expectation and the lines gathered so far are still returned, so these calls belong
 * inside a running test.
 */
#include "Footprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/ChildProcess.h"
#include "support/Platform.h"
#include "support/ShellFolderKeys.h"
#include "winlib/UniqueHandle.h"

namespace fs = std::filesystem;

namespace {

// Keys of the user's registry that Windows writes on its own as a program starts, a window opens
// or Explorer and the browser run, whatever the program does: left out of the outline on
// Windows. The Shell Folders keys under Explorer are the program's input, and stay in.
struct WrittenByWindows {
    const wchar_t* key; // and every key below it
    const char* why;
};
constexpr WrittenByWindows Records[] = {
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer",
     "Explorer's records of programs run and windows and folders opened (UserAssist, "
     "FeatureUsage, RecentDocs, ...)"},
    {L"Software\\Classes\\Local Settings", "the shell's names of programs run (MuiCache)"},
    {L"Software\\Microsoft\\Windows\\Shell", "the views of folders opened (Bags, BagMRU)"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Search\\JumplistData",
     "the taskbar's jump lists: every program start"},
    {L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant",
     "the Program Compatibility Assistant's list of programs run"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\CloudStore",
     "the state of the Start menu and the taskbar"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\UFH", "the shell's file history"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Notifications",
     "the notification settings of programs that show windows"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications",
     "the notification settings of programs that show windows"},
    {L"System\\GameConfigStore", "the game bar's record of programs with windows"},
};
constexpr const wchar_t* ProgramsInput[] = {shell_folder_keys::ShellFolders,
                                            shell_folder_keys::UserShellFolders};

// Whether an exported line lies in the key or below it.
bool Under(const std::wstring& entry, const wchar_t* key) {
    // The character after the match must end the key or start a subkey: "Shell" covers "Shell]"
    // and "Shell\Bags]" but not "ShellNew]". Case counts, so the table has to spell keys as
    // reg.exe exports them.
    const std::wstring start = L"[HKEY_CURRENT_USER\\" + std::wstring(key);
    return entry.starts_with(start) &&
           (entry.size() == start.size() || entry[start.size()] == L']' ||
            entry[start.size()] == L'\\');
}

bool WrittenByWindowsItself(const std::wstring& entry) {
    // The closing bracket limits this exception to the key itself; a subkey of Shell Folders still
    // falls under the Explorer record.
    const bool input =
        std::any_of(std::begin(ProgramsInput), std::end(ProgramsInput), [&](const wchar_t* key) {
            return entry.starts_with(L"[HKEY_CURRENT_USER\\" + std::wstring(key) + L"]");
        });
    return !input && std::any_of(std::begin(Records), std::end(Records),
                                 [&](const WrittenByWindows& r) { return Under(entry, r.key); });
}

std::wstring TemporaryFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    // GetTempPathW ends the path with a backslash, so the name follows directly.
    return std::wstring(folder, length) + name;
}

// Every value of HKEY_CURRENT_USER as reg.exe exports it, one line each, with its key.
std::set<std::wstring> CurrentUserEntries() {
    const std::wstring file = TemporaryFile(L"tavrimo-current-user.reg");
    fs::remove(file); // an export from an earlier call must not pass for this one
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    child::Run export_;
    export_.program = std::wstring(system, length) + L"\\reg.exe";
    export_.arguments = {L"export", L"HKEY_CURRENT_USER", file, L"/y"};
    export_.milliseconds = 30000;
    const child::Outcome exported = child::RunToEnd(export_);
    // An expectation, not an assertion, as the function returns a value. After a failed export
    // with no file written, the text is empty and the check at the end fails too.
    EXPECT_TRUE(exported.ran && !exported.timedOut && exported.exitCode == 0)
        << "reg.exe export failed: " << exported.output;

    // The export is UTF-16, so it is read as raw bytes: text mode would translate some of them.
    // Two bytes make one wchar_t.
    std::ifstream in(fs::path(file), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));

    std::set<std::wstring> entries;
    std::wstring key;
    std::wistringstream lines(text);
    for (std::wstring line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        // A key line only sets the prefix for the lines after it, so a key without values adds no
        // entry. A long binary value that reg.exe breaks over several lines gives one entry for
        // each. The file's header line comes before the first key and is kept with an empty
        // prefix, the same in each export.
        if (line.starts_with(L"[")) {
            key = line;
        } else if (!line.empty()) {
            entries.insert(key + L" " + line);
        }
    }
    EXPECT_FALSE(entries.empty()) << "nothing exported";
    return entries;
}

} // namespace

// Under Wine the whole drive is listed, twice in some tests: one FindFirstFileExW search a folder
// gives each entry's name, kind and size at once, where a further call for each file would cost
// seconds. A folder reached through a reparse point is listed, not entered; a folder this user
// may not read is skipped.
std::set<std::wstring> Listing(const fs::path& root) {
    std::set<std::wstring> entries;
    std::vector<std::wstring> folders{L""}; // relative to root, still to be read
    DWORD failure = ERROR_SUCCESS;
    while (!folders.empty()) {
        const std::wstring relative = std::move(folders.back());
        folders.pop_back();
        std::wstring pattern = L"\\\\?\\" + (root / relative).make_preferred().wstring();
        if (pattern.back() != L'\\') {
            pattern += L'\\';
        }
        pattern += L'*';
        WIN32_FIND_DATAW found;
        const winlib::UniqueFind search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                                         FindExSearchNameMatch, nullptr,
                                                         FIND_FIRST_EX_LARGE_FETCH));
        if (!search) {
            if (GetLastError() != ERROR_ACCESS_DENIED) {
                // The walk goes on with the other folders; the last such error is reported once,
                // at the end.
                failure = GetLastError();
            }
            continue;
        }
        do {
            // Entering these would walk the same folders without end. In a do loop, continue still
            // runs the condition, and so fetches the next entry.
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) {
                continue;
            }
            std::wstring entry =
                relative.empty() ? found.cFileName : relative + L"\\" + found.cFileName;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                // Only files carry a size, so a file rewritten at the same length shows no change.
                // The high half is widened before the shift: high 1 and low 5 give 4294967301.
                entry +=
                    L" " + std::to_wstring((static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) |
                                           found.nFileSizeLow);
            } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                // Copied here, before the insert below moves the entry away.
                folders.push_back(entry);
            }
            entries.insert(std::move(entry));
        } while (FindNextFileW(search.get(), &found));
        // FindNextFileW returns false both at the end and on an error; only this code means the
        // folder was read to its end.
        if (GetLastError() != ERROR_NO_MORE_FILES) {
            failure = GetLastError();
        }
    }
    EXPECT_EQ(failure, static_cast<DWORD>(ERROR_SUCCESS)) << "listing stopped early";
    return entries;
}

// Takes an absolute path with backslashes, since the prefix turns off normalising. A folder that
// cannot be opened gives an empty set, just as an empty one does.
std::set<std::wstring> ChildrenOf(const fs::path& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    const winlib::UniqueFind search(
        FindFirstFileW((L"\\\\?\\" + folder.wstring() + L"\\*").c_str(), &found));
    if (!search) {
        return names;
    }
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) {
            names.insert(found.cFileName);
        }
    } while (FindNextFileW(search.get(), &found));
    return names;
}

std::set<std::wstring> DriveOutline(const fs::path& scratch) {
    if (platform::UnderWine()) {
        return Listing(L"C:\\");
    }
    std::set<std::wstring> entries;
    const auto add = [&](const fs::path& folder, bool whole) {
        // Names are kept relative to C:\, so entries from different folders stay apart: "a.txt 3"
        // in C:\Temp\t becomes "Temp\t\a.txt 3".
        const fs::path under = folder.lexically_relative(L"C:\\");
        std::error_code error;
        if (whole) {
            for (const std::wstring& entry : Listing(folder)) {
                entries.insert((under / entry).wstring());
            }
            return;
        }
        // Names only, without sizes. A folder that cannot be opened adds nothing and fails
        // nothing.
        for (const auto& item : fs::directory_iterator(folder, error)) {
            entries.insert((under / item.path().filename()).wstring());
        }
    };
    add(L"C:\\", false);
    add(scratch, true);
    for (const wchar_t* variable : {L"APPDATA", L"LOCALAPPDATA", L"USERPROFILE"}) {
        wchar_t folder[MAX_PATH];
        // One comparison covers both failures. An unset variable returns 0, which wraps round to
        // the largest DWORD; a value too long returns the size it needs, at least 260, and 259 is
        // not below 259. Lengths 1 to 259 pass.
        if (GetEnvironmentVariableW(variable, folder, MAX_PATH) - 1 < MAX_PATH - 1) {
            add(folder, false);
        }
    }
    return entries;
}

std::set<std::wstring> RegistryOutline() {
    std::set<std::wstring> entries = CurrentUserEntries();
    if (!platform::UnderWine()) {
        std::erase_if(entries, WrittenByWindowsItself);
    }
    return entries;
}

// Additions come first, then removals, each in sorted order. A changed entry shows as both: a file
// growing from 12 to 15 bytes gives "+ a.txt 15" and "- a.txt 12". Equal outlines give an empty
// list.
std::vector<std::wstring> Changes(const std::set<std::wstring>& before,
                                  const std::set<std::wstring>& after) {
    std::vector<std::wstring> changes;
    for (const std::wstring& entry : after) {
        if (before.count(entry) == 0) {
            changes.push_back(L"+ " + entry);
        }
    }
    for (const std::wstring& entry : before) {
        if (after.count(entry) == 0) {
            changes.push_back(L"- " + entry);
        }
    }
    return changes;
}
