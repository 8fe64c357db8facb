#include "Runner.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "support/Utf.h"

namespace runner {
namespace {

bool Matches(const char* pattern, const char* name) {
    if (*pattern == '\0' || *pattern == ':') {
        return *name == '\0';
    }
    if (*pattern == '*') {
        return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
    }
    return *name != '\0' && (*pattern == '?' || *pattern == *name) &&
           Matches(pattern + 1, name + 1);
}

// The value of the attribute whose opening (its element, name and quote) comes first in the XML.
std::string AttributeAfter(const std::string& xml, const std::string& opening) {
    const std::size_t at = xml.find(opening);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + opening.size();
    return XmlUnescaped(xml.substr(start, xml.find('"', start) - start));
}

} // namespace

std::vector<ListedTest> ListedTests(const std::string& listing) {
    // As CMake's GoogleTestAddTests.cmake reads the listing: a line at the left names a suite
    // (gtest_main's greeting aside), an indented one a case of it; comments give a typed suite's
    // type and a case's parameter, which the names leave out but for a typed suite's index; and
    // "DISABLED_" is dropped from the names, not from the filter.
    std::vector<ListedTest> tests;
    std::string suite;      // GoogleTest's
    std::string suiteName;  // CTest's
    std::string typeSuffix; // "<index>" of a typed suite
    std::istringstream lines(listing);
    const auto enabled = [](std::string name) {
        return name.rfind("DISABLED_", 0) == 0 ? name.substr(9) : name;
    };
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.find("gtest_main.cc") != std::string::npos) {
            continue;
        }
        if (line.rfind("  ", 0) != 0) {
            const std::size_t comment = line.find('#');
            suite = line.substr(0, comment); // "Suite." or "Typed/0.  "
            suite.erase(suite.find_last_not_of(' ') + 1);
            if (!suite.empty() && suite.back() == '.') {
                suite.pop_back();
            }
            typeSuffix.clear();
            suiteName = suite;
            if (comment != std::string::npos) {
                const std::size_t slash = suite.find('/');
                suiteName = suite.substr(0, slash);
                typeSuffix.append("<").append(suite, slash + 1).append(">");
            }
            suiteName = enabled(suiteName);
            continue;
        }
        std::string test = line.substr(2);
        test.erase(std::min(test.find(" #"), test.size()));
        test.erase(test.find_last_not_of(' ') + 1);
        tests.push_back({suiteName + "." + enabled(test) + typeSuffix, suite + "." + test});
    }
    return tests;
}

bool MatchesFilter(const std::string& patterns, const std::string& name) {
    for (std::size_t start = 0; start <= patterns.size();) {
        if (Matches(patterns.c_str() + start, name.c_str())) {
            return true;
        }
        const std::size_t colon = patterns.find(':', start);
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return false;
}

std::vector<Test> Discover(const std::vector<Entry>& entries, const fs::path& programs,
                           const std::vector<std::string>& environment,
                           std::vector<Result>& failures) {
    std::vector<Test> tests;
    for (const Entry& entry : entries) {
        if (Stopping()) {
            break;
        }
        if (!entry.suite) {
            tests.push_back({entry.name, {}, &entry, entry.arguments});
            continue;
        }
        child::Run listing;
        listing.program = (programs / entry.program).wstring();
        listing.arguments = {L"--gtest_list_tests"};
        listing.environment = entry.environment;
        listing.environment.insert(listing.environment.end(), environment.begin(),
                                   environment.end());
        listing.currentDirectory = programs.wstring();
        listing.milliseconds = static_cast<DWORD>(entry.listing) * 1000;
        const child::Outcome listed = child::RunToEnd(listing);
        if (listed.stopped) {
            break;
        }
        if (!listed.ran || listed.timedOut || listed.exitCode != 0) {
            Result failed{entry.name + Utf8(entry.program), Verdict::Failed};
            failed.reason =
                "its tests could not be listed (" +
                (listed.timedOut ? std::string("timed out")
                                 : "exit code " + child::ExitCodeText(listed.exitCode)) +
                ")";
            failed.output = listed.output;
            failed.seconds = listed.seconds;
            failures.push_back(failed);
            continue;
        }
        for (const ListedTest& listedTest : ListedTests(listed.output)) {
            std::vector<std::wstring> arguments = entry.arguments;
            arguments.push_back(L"--gtest_filter=" + Utf16(listedTest.filter));
            arguments.push_back(L"--gtest_also_run_disabled_tests");
            tests.push_back({entry.name + listedTest.name, listedTest.filter, &entry, arguments});
        }
    }
    return tests;
}

std::optional<std::wstring> PathForGoogleTest(const fs::path& file, const fs::path& workingFolder,
                                              UINT codePage) {
    if (codePage == CP_ACP) {
        codePage = GetACP();
    }
    // Microsoft Learn, "WideCharToMultiByte": a character the code page lacks is replaced,
    // and said to be, unless the code page is UTF-8, which lacks none.
    const auto heldWhole = [codePage](const std::wstring& text) {
        if (codePage == CP_UTF8) {
            return true;
        }
        BOOL replaced = FALSE;
        return WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0,
                                   nullptr, &replaced) > 0 &&
               !replaced;
    };
    std::vector<std::wstring> forms;
    if (const fs::path relative = file.lexically_relative(workingFolder); !relative.empty()) {
        forms.push_back(relative.wstring());
    }
    forms.push_back(file.wstring());
    // The short form of its folder (the file is not there yet), where the volume keeps short
    // names (Microsoft Learn, "GetShortPathNameW").
    const std::wstring folder = file.parent_path().wstring();
    std::wstring shortFolder(MAX_PATH, L'\0');
    const DWORD length = GetShortPathNameW(folder.c_str(), shortFolder.data(), MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        shortFolder.resize(length);
        forms.push_back((fs::path(shortFolder) / file.filename()).wstring());
    }
    for (const std::wstring& form : forms) {
        if (heldWhole(form)) {
            return form;
        }
    }
    return std::nullopt;
}

std::string MessageIn(const std::string& xml, const char* element) {
    return AttributeAfter(xml, std::string("<") + element + " message=\"");
}

std::string PropertyIn(const std::string& xml, const char* name) {
    return AttributeAfter(xml, std::string("<property name=\"") + name + "\" value=\"");
}

} // namespace runner
