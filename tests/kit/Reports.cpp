#include "Runner.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace runner {
namespace {

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f s", seconds);
    return text;
}

std::string Tail(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    while (lines-- > 0 && at > 0) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) {
            return text;
        }
    }
    return at < text.size() ? text.substr(at + 1) : std::string();
}

} // namespace

Tally TallyOf(const std::vector<Result>& results, bool userStateKept) {
    Tally tally;
    tally.userStateKept = userStateKept;
    for (const Result& result : results) {
        tally.passed += result.verdict == Verdict::Passed;
        tally.failed += result.verdict == Verdict::Failed;
        tally.skipped += result.verdict == Verdict::Skipped;
        tally.skippedForSafety += result.skip == SkipKind::UserFolders;
        tally.notRun += result.verdict == Verdict::NotRun;
        tally.seconds += result.seconds;
    }
    return tally;
}

std::vector<std::string> MachineLines(const Machine& machine) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : machine) {
        std::string line = name + ":";
        line.resize(std::max<std::size_t>(line.size() + 1, 16), ' ');
        lines.push_back(line + value);
    }
    return lines;
}

std::vector<std::string> ResultLines(const std::string& counter, const Result& result) {
    const char* const verdicts[] = {"PASS   ", "FAIL   ", "SKIP   ", "NOT RUN"};
    std::string line = counter + verdicts[static_cast<int>(result.verdict)] + result.name;
    if (result.verdict == Verdict::Passed || result.verdict == Verdict::Failed) {
        line += " (" + Seconds(result.seconds) + ")";
    }
    std::vector<std::string> lines{line};
    if (result.verdict != Verdict::Passed) {
        std::string reason = result.reason;
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        lines.push_back(std::string(counter.size() + 2, ' ') + reason);
    }
    return lines;
}

std::vector<std::string> SummaryLines(const std::vector<Result>& results, const Tally& tally) {
    std::vector<std::string> lines{
        "Summary: " + std::to_string(tally.passed) + " passed, " + std::to_string(tally.failed) +
        " failed, " + std::to_string(tally.skipped) + " skipped" +
        (tally.notRun ? ", " + std::to_string(tally.notRun) + " not run" : "") + " in " +
        Seconds(tally.seconds)};
    for (const Result& result : results) {
        if (result.verdict == Verdict::Failed) {
            lines.push_back("  FAILED: " + result.name);
        }
    }
    if (tally.skippedForSafety > 0) {
        lines.push_back("PARTIAL RUN: " + std::to_string(tally.skippedForSafety) +
                        " tests that change the user's Shell Folders values, desktop or "
                        "templates were skipped; run the kit in Windows Sandbox, or with "
                        "--disposable on a Windows made for testing, to run them");
    }
    if (tally.notRun > 0) {
        lines.push_back("STOPPED: the run was stopped before its end");
    }
    if (!tally.userStateKept) {
        lines.push_back("FAILED: the user's Shell Folders values or God Mode folders changed "
                        "during the run; the values were put back");
    }
    lines.push_back(tally.AllPassed() ? "VERDICT: every test that ran passed" : "VERDICT: FAILED");
    return lines;
}

std::string JUnit(const std::vector<Result>& results, const std::string& suite,
                  const Machine& machine) {
    const Tally tally = TallyOf(results, true);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<testsuites name=\"Tavrimo test kit\" tests=\"" << results.size() << "\" failures=\""
        << tally.failed << "\" skipped=\"" << tally.skipped + tally.notRun << "\" time=\""
        << tally.seconds << "\">\n"
        << "  <testsuite name=\"" << XmlEscaped(suite) << "\" tests=\"" << results.size()
        << "\" failures=\"" << tally.failed << "\" skipped=\"" << tally.skipped + tally.notRun
        << "\" time=\"" << tally.seconds << "\">\n    <properties>\n";
    for (const auto& [name, value] : machine) {
        out << "      <property name=\"" << XmlEscaped(name) << "\" value=\"" << XmlEscaped(value)
            << "\"/>\n";
    }
    out << "    </properties>\n";
    for (const Result& result : results) {
        const std::size_t dot = result.name.rfind('.');
        const std::string className = dot == std::string::npos ? suite : result.name.substr(0, dot);
        const std::string name =
            dot == std::string::npos ? result.name : result.name.substr(dot + 1);
        out << "    <testcase classname=\"" << XmlEscaped(className) << "\" name=\""
            << XmlEscaped(name) << "\" time=\"" << result.seconds << "\"";
        switch (result.verdict) {
        case Verdict::Passed:
            out << "/>\n";
            continue;
        case Verdict::Failed:
            out << ">\n      <failure message=\"" << XmlEscaped(result.reason) << "\">"
                << XmlEscaped(Tail(result.output, 60)) << "</failure>\n";
            break;
        case Verdict::Skipped:
            out << ">\n      <skipped type=\"" << SkipKindName(result.skip) << "\" message=\""
                << XmlEscaped(result.reason) << "\"/>\n";
            break;
        case Verdict::NotRun:
            out << ">\n      <skipped type=\"not-run\" message=\"" << XmlEscaped(result.reason)
                << "\"/>\n";
            break;
        }
        out << "    </testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
    return out.str();
}

} // namespace runner
