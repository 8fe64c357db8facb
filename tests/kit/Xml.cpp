/*
 * Turns text into a form that can stand in XML content or a double-quoted attribute, and turns
 * entities back into characters. The two are not exact inverses: a control character that became
 * '?' stays '?'.
 */
#include "Runner.h"

#include <cstring>

namespace runner {

std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, pass the 0x20 test below; as
    // negative chars they would become '?'.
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
            // Steps past the character just put in, so that it is not read again: "&amp;amp;"
            // gives "&amp;", not "&".
            at += std::strlen(character);
        }
    }
    return text;
}

} // namespace runner
