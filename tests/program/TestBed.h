#pragma once

// What the program tests take from where they run: under Wine, from the test bed on Linux
// (paths through the environment, the browser's stand-in); on Windows, from Windows itself.
#include <windows.h>

#include <optional>
#include <string>

#include "Program.h"

// A path the test bed on Linux gives through the environment (UTF-8); the test fails without it.
[[nodiscard]] std::string TestBedPath(const char* variable);
// A path on the Linux side as Wine's Z: drive shows it.
[[nodiscard]] std::wstring OnDriveZ(const std::string& unixPath);

// A folder holding a link with the God Mode folder's name whose target is missing. Wine cannot
// make such a link itself, so the build makes it on the Linux side; on Windows the test makes it,
// where Windows lets the user (an administrator, or developer mode): empty where it does not.
[[nodiscard]] std::wstring DanglingLinkFolder();

// An environment variable of this process, and so of the programs it starts, while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const wchar_t* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// Where the link that More tools opens goes. Wine hands web links to the programs its registry
// lists: here a script that writes them to a log. Windows hands them to the user's browser, which
// it starts with the link on its command line; the watch finds that process and ends it.
class LinkWatch {
public:
    LinkWatch();
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;
    // Ends what was started to open the link.
    ~LinkWatch();

    // The link opened since the watch began, once it has reached the browser; empty until then.
    [[nodiscard]] std::string Link();

private:
    std::wstring log_;
    NewProcesses processes_;
    std::wstring browser_; // the image of the browser that got the link
};
