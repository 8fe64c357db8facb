#pragma once

// The test kit's runner, in pieces that each do one job; this header is what they share. Running
// a child process (quoting, environment, pipes, its job, exit codes) is support/ChildProcess.h,
// which the system tests share.
//
//   TestList.cpp     the kit's list of tests, tests.txt
//   GoogleTest.cpp   GoogleTest's listings, filters and XML
//   Verdicts.cpp     what a test that ran, or may not run, comes to: CTest's rules
//   Reports.cpp      the console's lines, the summary and JUnit XML, from one model of the run
//   ThisWindows.cpp  the machine, Windows Sandbox, the shell, and the user's own state
//   Sandbox.cpp      starting the kit in Windows Sandbox
//   RunKit.cpp       a whole run, and its options
//   Main.cpp         wmain
#include <windows.h>

#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

namespace runner {

namespace fs = std::filesystem;

// The runner's exit codes, which the kit's check under Wine reads.
enum ExitCode : int {
    AllPassed = 0,
    SomeFailed = 1,
    Unexpected = 2,         // an option it does not know, or a file it cannot read
    NotExtracted = 3,       // started without tests.txt beside it: from inside the zip
    SandboxNotTurnedOn = 4, // --sandbox on a Windows without Windows Sandbox
    SandboxAlreadyOpen = 5, // --sandbox while a sandbox runs
};

// TestList.cpp ---------------------------------------------------------------------------------

// One entry of tests.txt: a whole program as one test, or a program whose GoogleTest cases are
// tests of their own (a suite), each with the same settings.
struct Entry {
    bool suite = false;
    std::string name; // a test's name, or a suite's prefix
    std::wstring program;
    std::vector<std::wstring> arguments;
    int timeout = 60;   // seconds, on a machine of the build's speed
    int listing = 0;    // a suite's: the seconds its program may take to list its cases
    std::string prefix; // the Wine prefix of its own that it runs in under the test bed, if any
    std::vector<std::string> environment;
    std::set<std::string> locks;
    std::string failure; // output that fails a test that ends well

    bool operator==(const Entry&) const = default;
};

// Throws std::runtime_error on a line it does not know.
[[nodiscard]] std::vector<Entry> ParseTestList(std::istream& in);
// Throws std::runtime_error when the file cannot be read.
[[nodiscard]] std::vector<Entry> ReadTestList(const fs::path& file);

// GoogleTest.cpp -------------------------------------------------------------------------------

// A case a GoogleTest program lists (--gtest_list_tests): its name as CMake's
// gtest_discover_tests names it with NO_PRETTY_TYPES and NO_PRETTY_VALUES, and GoogleTest's own
// name of it, for --gtest_filter.
struct ListedTest {
    std::string name;
    std::string filter;
    bool operator==(const ListedTest&) const = default;
};
[[nodiscard]] std::vector<ListedTest> ListedTests(const std::string& listing);
// GoogleTest's filter: patterns separated by ':', '*' any text, '?' one character.
[[nodiscard]] bool MatchesFilter(const std::string& patterns, const std::string& name);
[[nodiscard]] std::string XmlEscaped(const std::string& text);
[[nodiscard]] std::string XmlUnescaped(std::string text);
// The message attribute of the first such element (failure, skipped) of GoogleTest's XML.
[[nodiscard]] std::string MessageIn(const std::string& xml, const char* element);

// Verdicts.cpp ---------------------------------------------------------------------------------

enum class Verdict { Passed, Failed, Skipped, NotRun };

// Why a test was skipped, as data: the kit's check reads it from junit.xml.
enum class SkipKind {
    None,
    OwnPrefix,   // needs a Wine prefix of its own, made by the build's test bed
    UserFolders, // would change the user's Shell Folders values, desktop or templates
    Disabled,    // a DISABLED_ GoogleTest case
    ByTheTest,   // the test skipped itself (GTEST_SKIP)
};
[[nodiscard]] const char* SkipKindName(SkipKind kind);

struct Result {
    std::string name;
    Verdict verdict = Verdict::Passed;
    SkipKind skip = SkipKind::None;
    std::string reason{};
    std::string output{};
    double seconds = 0;
};

// Whether a test may run on this Windows (a throw-away one or not); a skip with its reason if
// not. filter is GoogleTest's name of the case, empty for a whole program.
[[nodiscard]] std::optional<Result> SkippedBeforeItRuns(const std::string& name,
                                                        const std::string& filter,
                                                        const Entry& entry, bool throwAway);
// What CTest would say of a run of the test: outcome is how it ran, xml its GoogleTest XML,
// timeLimit its limit in seconds.
[[nodiscard]] Result Judge(const std::string& name, const Entry& entry,
                           const child::Outcome& outcome, const std::string& xml, int timeLimit);

// Reports.cpp ----------------------------------------------------------------------------------

// The machine the kit runs on, fact by fact: the console's header and JUnit's properties.
using Machine = std::vector<std::pair<std::string, std::string>>;

// What the run comes to.
struct Tally {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::size_t skippedForSafety = 0; // of those skipped: they would change the user's folders
    std::size_t notRun = 0;
    double seconds = 0;
    bool userStateKept = true;

    [[nodiscard]] bool AllPassed() const { return failed == 0 && notRun == 0 && userStateKept; }
};
[[nodiscard]] Tally TallyOf(const std::vector<Result>& results, bool userStateKept);

// Writes to the console as UTF-16, or to a pipe or file as UTF-8; keeps every line for the
// summary file.
class Console {
public:
    void Line(const std::string& text = {});
    // To the screen only, such as a line that the next one covers.
    void Write(const std::string& text) const;
    [[nodiscard]] const std::string& Lines() const { return lines_; }
    [[nodiscard]] static bool IsConsole();

private:
    std::string lines_;
};

[[nodiscard]] std::vector<std::string> MachineLines(const Machine& machine);
// "[ 3/40] PASS   Suite.Case (0.2 s)", and the reason on a line of its own where there is one.
[[nodiscard]] std::vector<std::string> ResultLines(const std::string& counter,
                                                   const Result& result);
[[nodiscard]] std::vector<std::string> SummaryLines(const std::vector<Result>& results,
                                                    const Tally& tally);
[[nodiscard]] std::string JUnit(const std::vector<Result>& results, const std::string& suite,
                                const Machine& machine);

// ThisWindows.cpp ------------------------------------------------------------------------------

[[nodiscard]] Machine DescribeMachine();
// The product's name, which the registry still gives as Windows 10 on Windows 11 (build 22000
// and later).
[[nodiscard]] std::string WindowsName(const std::string& product, DWORD build);
[[nodiscard]] bool InWindowsSandbox();
// Waits until the shell is up (its taskbar) and settled; false if it never came.
[[nodiscard]] bool AwaitShell(DWORD milliseconds);
// Puts the console this runner writes to in front, once the run is done.
void BringConsoleToFront();

// What of the user's own the tests could touch: the Shell Folders values Desktop and Templates,
// and the God Mode folders in the folders they name.
struct UserState {
    std::map<std::wstring, std::optional<std::pair<DWORD, std::vector<BYTE>>>> values;
    std::set<std::wstring> godModeFolders;
    bool operator==(const UserState&) const = default;
};
[[nodiscard]] UserState ReadUserState();
// Puts back the values that differ from before, and only those.
void RestoreValues(const UserState& before);

// Sandbox.cpp ----------------------------------------------------------------------------------

[[nodiscard]] std::string SandboxConfiguration(const fs::path& kit, const fs::path& results);
// Writes the configuration next to the kit and starts Windows Sandbox with it; the exit code.
[[nodiscard]] ExitCode RunInSandbox(const fs::path& kit, Console& console);

// RunKit.cpp -----------------------------------------------------------------------------------

struct Options {
    bool sandbox = false;
    bool list = false; // list the tests, each to run or why not, instead of running them
    bool disposable = false;
    bool pause = true;
    int timeScale = 1;
    std::string filter = "*";
    fs::path results;
};
// Throws std::runtime_error with the usage on an option it does not know.
[[nodiscard]] Options ParseOptions(const std::vector<std::wstring>& arguments, const fs::path& kit);
// Removes what an earlier run wrote into a results folder, so that its results are never mixed
// with the next run's; makes the folder.
void ClearResults(const fs::path& results);
// The exit code: AllPassed when every test that ran passed. With options.list, it writes
// list.tsv into the results folder instead: a line a test, its name and "run" or the kind of
// its skip.
[[nodiscard]] ExitCode RunKit(const fs::path& kit, const Options& options, Console& console);
// For Ctrl+C or the console's closing: the run stops, and the test under way is ended.
void Stop() noexcept;

} // namespace runner
