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

std::vector<std::string> ListedTests(const std::string& listing) {
    std::vector<std::string> names;
    std::string suite;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t comment = line.find("  #");
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        if (line.empty()) {
            continue;
        }
        if (line.rfind("  ", 0) == 0) {
            if (!suite.empty()) {
                names.push_back(suite + line.substr(2));
            }
        } else if (line.back() == '.' && line.find(' ') == std::string::npos) {
            suite = line;
        } else {
            suite.clear(); // a line of the program's own, such as gtest_main's greeting
        }
    }
    return names;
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
