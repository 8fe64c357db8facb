#include "Runner.h"

#include <regex>

namespace runner {

const char* SkipKindName(SkipKind kind) {
    switch (kind) {
    case SkipKind::OwnPrefix:
        return "own-prefix";
    case SkipKind::UserFolders:
        return "user-folders";
    case SkipKind::NoDesktop:
        return "no-desktop";
    case SkipKind::NoForeground:
        return "no-foreground";
    case SkipKind::Disabled:
        return "disabled";
    case SkipKind::ByTheTest:
        return "by-the-test";
    case SkipKind::None:
        break;
    }
    return "none";
}

std::optional<Result> SkippedBeforeItRuns(const std::string& name, const std::string& filter,
                                          const Entry& entry, const Here& here) {
    Result skipped{name, Verdict::Skipped};
    if (!entry.prefix.empty()) {
        skipped.skip = SkipKind::OwnPrefix;
        skipped.reason = "runs in a Wine prefix of its own (" + entry.prefix +
                         ") set up by the build's test bed; its twin runs here in this machine's "
                         "own setting";
        return skipped;
    }
    if (entry.locks.count("shell_folders_key") != 0 && !here.throwAway) {
        skipped.skip = SkipKind::UserFolders;
        skipped.reason = "changes the user's Shell Folders values, desktop or templates: runs "
                         "only in Windows Sandbox or with --disposable";
        return skipped;
    }
    // The tests that make windows, and share the desktop to do so.
    if (entry.locks.count("desktop") != 0 && !here.interactiveDesktop) {
        skipped.skip = SkipKind::NoDesktop;
        skipped.reason = "makes windows, and this session has no desktop a user sees (a service, "
                         "or session 0): run the kit from a user's own session";
        return skipped;
    }
    // GoogleTest's DISABLED_ cases, which CTest lists as not run.
    if (filter.find("DISABLED_") != std::string::npos) {
        skipped.skip = SkipKind::Disabled;
        skipped.reason = "disabled";
        return skipped;
    }
    return std::nullopt;
}

Result Judge(const std::string& name, const Entry& entry, const child::Outcome& outcome,
             const std::string& xml, int timeLimit) {
    Result result{name, Verdict::Failed};
    result.output = outcome.output;
    result.seconds = outcome.seconds;
    if (!outcome.ran) {
        result.reason = outcome.output; // why it did not start
    } else if (outcome.timedOut) {
        // The property TIMEOUT.
        result.reason = "timed out after " + std::to_string(timeLimit) + " s";
    } else if (outcome.leftRunning > 0) {
        // Under CTest a process left holding the test's output keeps the test from ending.
        result.reason = "left " + std::to_string(outcome.leftRunning) +
                        (outcome.leftRunning == 1 ? " process" : " processes") +
                        " running, which the runner ended";
    } else if (!entry.failure.empty() &&
               std::regex_search(outcome.output, std::regex(entry.failure))) {
        // FAIL_REGULAR_EXPRESSION: it fails whatever its exit code.
        result.reason = "its output reports " + entry.failure;
    } else if (outcome.exitCode != 0) {
        // A test fails on a non-zero exit code; GoogleTest's XML says why, where it got to
        // write it.
        const std::string message = MessageIn(xml, "failure");
        result.reason = message.empty() ? "exit code " + child::ExitCodeText(outcome.exitCode)
                                        : message.substr(0, message.find('\n', 200));
    } else if (outcome.output.find("[  SKIPPED ]") != std::string::npos) {
        // SKIP_REGULAR_EXPRESSION, which gtest_discover_tests sets to GoogleTest's skip line.
        result.verdict = Verdict::Skipped;
        // A skip of its own kind, which the test names as a property.
        result.skip = PropertyIn(xml, "tavrimo_skip") == SkipKindName(SkipKind::NoForeground)
                          ? SkipKind::NoForeground
                          : SkipKind::ByTheTest;
        result.reason = MessageIn(xml, "skipped");
    } else {
        result.verdict = Verdict::Passed;
    }
    return result;
}

} // namespace runner
