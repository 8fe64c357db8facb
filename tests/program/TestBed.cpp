/*
 * Supplies the program tests with what differs between Wine and Windows: under Wine, paths come
 * from environment variables and are turned into drive Z: form; on Windows, the dangling link is
 * made on the spot and the opened link is read from a new process's command line. A LinkWatch must
 * exist before the link is opened, and its destructor relies on what Link() recorded.
 */
#include "TestBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "godmode/GodModeFolder.h"
#include "support/Platform.h"
#include "support/Utf.h"
#include "winlib/UniqueHandle.h"

namespace fs = std::filesystem;

std::string TestBedPath(const char* variable) {
    const char* path = std::getenv(variable);
    // EXPECT_NE marks the test failed but lets it run on, hence the empty string below in place of
    // a null pointer.
    EXPECT_NE(path, nullptr) << variable << " is not set: the test bed sets it for Wine";
    return path != nullptr ? path : "";
}

std::wstring OnDriveZ(const std::string& unixPath) {
    std::wstring path = L"Z:" + Utf16(unixPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring DanglingLinkFolder() {
    if (platform::UnderWine()) {
        return OnDriveZ(TestBedPath("TAVRIMO_DANGLING_LINK_FOLDER"));
    }
    const fs::path folder = L"C:\\tavrimo-tests\\dangling";
    std::error_code error;
    fs::create_directories(folder, error);
    const std::wstring link = folder.wstring() + godmode::GodModeSuffix;
    // The link an earlier test or run made goes first.
    RemoveDirectoryW(link.c_str());
    constexpr DWORD Directory = 0x1;        // SYMBOLIC_LINK_FLAG_DIRECTORY
    constexpr DWORD WithoutPrivilege = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // A Windows that does not know the unprivileged flag rejects the call, so the second attempt
    // goes without it.
    if (!CreateSymbolicLinkW(link.c_str(), (folder / L"nowhere").c_str(),
                             Directory | WithoutPrivilege) &&
        !CreateSymbolicLinkW(link.c_str(), (folder / L"nowhere").c_str(), Directory)) {
        return {};
    }
    return folder.wstring();
}

// Only the pointer to the name is kept, so the name must outlive the object.
ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[1024];
    const DWORD length = GetEnvironmentVariableW(name, old, std::size(old));
    if (length > 0 && length < std::size(old)) {
        old_ = std::wstring(old, length);
    }
    SetEnvironmentVariableW(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    // A null value deletes the variable.
    SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr);
}

LinkWatch::LinkWatch() {
    if (!platform::UnderWine()) {
        return;
    }
    log_ = OnDriveZ(TestBedPath("TAVRIMO_LINK_LOG"));
    // Without this, Link() could return a link logged by an earlier watch.
    fs::remove(log_);
    winlib::UniqueKey key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    const std::wstring browsers = Utf16(TestBedPath("TAVRIMO_LINK_RECORDER"));
    EXPECT_EQ(RegSetValueExW(key.get(), L"Browsers", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(browsers.c_str()),
                             static_cast<DWORD>((browsers.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

LinkWatch::~LinkWatch() {
    if (platform::UnderWine()) {
        AwaitEnd(processes_.Named(L"\\winebrowser.exe"), false);
    } else if (!browser_.empty()) {
        // Link() alone sets browser_, so on Windows nothing is awaited unless it found a link.
        AwaitEnd(processes_.Named(browser_), true);
    }
}

std::string LinkWatch::Link() {
    std::string link;
    if (platform::UnderWine()) {
        std::ifstream(fs::path(log_)) >> link;
        return link;
    }
    for (const NewProcesses::Process& process : processes_.Named(L".exe")) {
        const std::size_t start = process.commandLine.find(L"http://");
        if (start != std::wstring::npos) {
            browser_ = process.image;
            return Utf8(process.commandLine.substr(
                start, process.commandLine.find_first_of(L" \"", start) - start));
        }
    }
    return link;
}
