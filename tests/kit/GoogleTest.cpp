#include "Runner.h"

#include <cstring>
#include <sstream>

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

std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    for (const unsigned char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            // XML 1.0 has no place for other control characters.
            if (c >= 0x20 || c == '\n' || c == '\r' || c == '\t') {
                escaped += static_cast<char>(c);
            } else {
                escaped += '?';
            }
        }
    }
    return escaped;
}

std::string XmlUnescaped(std::string text) {
    // "&amp;" last, so that an escaped entity ("&amp;lt;") stays one.
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"},    {"&gt;", ">"},    {"&quot;", "\""}, {"&apos;", "'"},
        {"&#x0A;", "\n"}, {"&#x0D;", "\r"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos;) {
            text.replace(at, std::strlen(entity), character);
            at += std::strlen(character);
        }
    }
    return text;
}

std::string MessageIn(const std::string& xml, const char* element) {
    const std::string opening = std::string("<") + element + " message=\"";
    const std::size_t at = xml.find(opening);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + opening.size();
    return XmlUnescaped(xml.substr(start, xml.find('"', start) - start));
}

} // namespace runner
