/*
 * Turns the lines of tests.txt, each a key and mostly a tab and a value, into a list of entries.
 * ReadTestList opens the file and passes the stream to ParseTestList, which gathers settings in
 * one working entry: "suite" or "test" starts it afresh, and "end" stores a copy. Settings must
 * therefore stand between those two lines, and an entry without its "end" is dropped.
 */
#include "Runner.h"

#include <fstream>
#include <stdexcept>

#include "support/Utf.h"

namespace runner {

std::vector<Entry> ParseTestList(std::istream& in) {
    std::vector<Entry> entries;
    Entry entry;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t tab = line.find('\t');
        const std::string key = line.substr(0, tab);
        const std::string value = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (key == "suite" || key == "test") {
            entry = Entry{};
            entry.suite = key == "suite";
            entry.name = value;
        } else if (key == "program") {
            entry.program = Utf16(value);
        } else if (key == "argument") {
            entry.arguments.push_back(Utf16(value));
        } else if (key == "timeout") {
            // std::stoi throws when the value does not begin with a number, so an empty timeout
            // stops the reading instead of counting as 0.
            entry.timeout = std::stoi(value);
        } else if (key == "listing") {
            entry.listing = std::stoi(value);
        } else if (key == "prefix") {
            entry.prefix = value;
        } else if (key == "environment") {
            entry.environment.push_back(value);
        } else if (key == "lock") {
            entry.locks.insert(value);
        } else if (key == "failure") {
            entry.failure = value;
        } else if (key == "end") {
            entries.push_back(entry);
        } else {
            throw std::runtime_error("tests.txt: unknown line: " + line);
        }
    }
    return entries;
}

std::vector<Entry> ReadTestList(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + Utf8(file.wstring()));
    }
    return ParseTestList(in);
}

} // namespace runner
