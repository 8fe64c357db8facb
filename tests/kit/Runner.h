#pragma once

// The test kit's runner, in pieces that each do one job; this header is what they share. Running
// a child process (quoting, environment, pipes, its job, exit codes) is support/ChildProcess.h,
// which the system tests share.
//
//   Options.cpp      the command line's options
//   TestList.cpp     the kit's list of tests, tests.txt
//   GoogleTest.cpp   GoogleTest's listings and filters, finding a program's cases, its XML
//   Verdicts.cpp     what a test that ran, or may not run, comes to: CTest's rules
//   Xml.cpp          text in XML, for the reports and the sandbox's configuration
//   Reports.cpp      the summary and JUnit XML, from one model of the run
//   Console.cpp      the console's lines
//   Results.cpp      the results folder: the runner's own, and only its own files cleared
//   UserState.cpp    the user's own values the tests could change, kept and put back
//   ThisWindows.cpp  the machine, Windows Sandbox, the shell, the desktop and the foreground
//   Sandbox.cpp      starting the kit in Windows Sandbox
//   RunKit.cpp       a whole run
//   Main.cpp         wmain, Ctrl+C and the console's closing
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
#include "support/Registry.h"

namespace runner {

namespace fs = std::filesystem;

// The runner's exit codes, which the kit's check under Wine reads.
enum ExitCode : int {
    AllPassed = 0,
    SomeFailed = 1,
    Unexpected = 2,         // an option it does not know, or a file it cannot read or write
    NotExtracted = 3,       // started without tests.txt beside it: from inside the zip
    SandboxNotTurnedOn = 4, // --sandbox on a Windows without Windows Sandbox
};

// Options.cpp ----------------------------------------------------------------------------------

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

struct Result;

// A test to run: a whole program, or one GoogleTest case of it.
struct Test {
    std::string name;
    std::string filter; // GoogleTest's name of the case; empty for a whole program
    const Entry* entry;
    std::vector<std::wstring> arguments;
};
// Every test of the list, as CTest finds them before a run: a whole program, or each case a
// program lists when run with the environment given, within its listing's time (scaled). A program
// whose cases cannot be listed is a failing test, added to failures. Stops at once when the run is
// stopped.
[[nodiscard]] std::vector<Test> Discover(const std::vector<Entry>& entries,
                                         const fs::path& programs,
                                         const std::vector<std::string>& environment,
                                         std::vector<Result>& failures);

// The form of a path that a GoogleTest program can open, if there is one. GoogleTest takes its
// arguments in the ANSI code page and opens files through it: of the path relative to the
// program's working folder, the path itself and its short form, the first that the code page
// holds whole.
[[nodiscard]] std::optional<std::wstring>
PathForGoogleTest(const fs::path& file, const fs::path& workingFolder, UINT codePage = CP_ACP);

// In GoogleTest's XML of one case: the message attribute of the first such element (failure,
// skipped), and the value of a property the test recorded.
[[nodiscard]] std::string MessageIn(const std::string& xml, const char* element);
[[nodiscard]] std::string PropertyIn(const std::string& xml, const char* name);

// Verdicts.cpp ---------------------------------------------------------------------------------

enum class Verdict { Passed, Failed, Skipped, NotRun };

// Why a test was skipped, as data: the kit's check reads it from junit.xml.
enum class SkipKind {
    None,
    OwnPrefix,    // needs a Wine prefix of its own, made by the build's test bed
    UserFolders,  // would change the user's Shell Folders values, desktop or templates
    NoDesktop,    // makes windows, and this session has no desktop a user sees
    NoForeground, // presses keys, and Windows kept the program from the front
    Disabled,     // a DISABLED_ GoogleTest case
    ByTheTest,    // the test skipped itself (GTEST_SKIP) for a reason of its own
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

// What the machine the tests would run on allows.
struct Here {
    bool throwAway = false;         // a Windows thrown away afterwards: every test may change it
    bool interactiveDesktop = true; // a desktop a user sees, where windows can be made and used
};

// Whether a test may run here; a skip with its reason if not. filter is GoogleTest's name of the
// case, empty for a whole program.
[[nodiscard]] std::optional<Result> SkippedBeforeItRuns(const std::string& name,
                                                        const std::string& filter,
                                                        const Entry& entry, const Here& here);
// What CTest would say of a run of the test: outcome is how it ran, xml its GoogleTest XML,
// timeLimit its limit in seconds.
[[nodiscard]] Result Judge(const std::string& name, const Entry& entry,
                           const child::Outcome& outcome, const std::string& xml, int timeLimit);

// Xml.cpp --------------------------------------------------------------------------------------

[[nodiscard]] std::string XmlEscaped(const std::string& text);
[[nodiscard]] std::string XmlUnescaped(std::string text);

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

// JUnit's property that says whether the run came to its end, and its values: a run ended
// before it leaves the one under way, with how far it got.
inline constexpr char RunFact[] = "Run";
inline constexpr char RunUnderWay[] = "under way";
inline constexpr char RunFinished[] = "finished";

[[nodiscard]] std::vector<std::string> MachineLines(const Machine& machine);
// "[ 3/40] PASS   Suite.Case (0.2 s)", and the reason on a line of its own where there is one.
[[nodiscard]] std::vector<std::string> ResultLines(const std::string& counter,
                                                   const Result& result);
[[nodiscard]] std::vector<std::string> SummaryLines(const std::vector<Result>& results,
                                                    const Tally& tally);
[[nodiscard]] std::string JUnit(const std::vector<Result>& results, const std::string& suite,
                                const Machine& machine);

// Console.cpp ----------------------------------------------------------------------------------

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

// Results.cpp ----------------------------------------------------------------------------------

// The folder a run writes its results into. The runner marks a folder it takes with a file that
// lists everything it writes there, before it writes it; a folder that holds nothing else is its
// own, and a new run clears exactly what that list names. It takes the folder asked for if it is
// new, empty or its own; otherwise a folder of its own beneath it. It never removes or writes
// over a file it did not write.
class ResultsFolder {
public:
    // The name of the mark, and of the folders it makes beneath one that is not its own.
    static constexpr wchar_t Mark[] = L"tavrimo-results.txt";
    static constexpr wchar_t OwnFolder[] = L"Tavrimo test results";

    // Throws std::runtime_error when no folder of its own can be had there.
    [[nodiscard]] static ResultsFolder Take(const fs::path& asked);

    [[nodiscard]] const fs::path& Path() const { return path_; }
    // Whether it is the folder asked for, not one beneath it.
    [[nodiscard]] bool AsAsked() const { return asAsked_; }
    // A file of the run (a path relative to the folder, its folders made), on the list before
    // anything writes it; its full path. Throws std::runtime_error when the list cannot be
    // written.
    fs::path Reserve(const fs::path& relative);
    // Writes a file of the run; a run ended at any moment leaves it whole, as this write or the
    // one before left it.
    void Write(const fs::path& relative, const std::string& contents);

private:
    ResultsFolder(fs::path path, bool asAsked) : path_(std::move(path)), asAsked_(asAsked) {}
    void List(const std::wstring& entry);

    fs::path path_;
    bool asAsked_;
    std::set<std::wstring> listed_;
};

// UserState.cpp --------------------------------------------------------------------------------

// What of the user's own the tests could change: the User Shell Folders values Desktop and
// Templates, from which the shell writes the Shell Folders values again whenever it looks a
// folder up; the copy of them that the tests' Shell Folders fixture keeps while a test has them
// changed; and the God Mode folders in the user's desktop and templates folders.
struct UserState {
    // Each value, by its key (beneath HKEY_CURRENT_USER) and name, as the registry held it.
    std::map<std::pair<std::wstring, std::wstring>, std::optional<registry::Value>> values;
    bool fixtureCopy = false; // whether the fixture's copy (its key) was there
    std::set<std::wstring> godModeFolders;
    bool operator==(const UserState&) const = default;
};
[[nodiscard]] UserState ReadUserState();

// Keeps the user's state in the registry for as long as the tests run, so that a run that is
// stopped before its end (the process ended, the console closed) has it put back by the next
// run, before anything else.
void KeepUserState(const UserState& state);
// Puts back the values (and the fixture's copy) that differ from the state kept, and only those,
// then drops it. False when nothing was kept.
bool PutBackKeptUserState();

// ThisWindows.cpp ------------------------------------------------------------------------------

// The machine's facts; programs is the kit's folder of test programs, whose probes ask this
// Windows what some tests skip without.
[[nodiscard]] Machine DescribeMachine(const fs::path& programs);
// The machine's fact of the foreground, and how its value starts where this session refuses it
// to the runner: then no program a test starts can come there through it.
inline constexpr char ForegroundFact[] = "Foreground";
inline constexpr char ForegroundRefused[] = "refused to the runner's session";
// Whether this Windows reads a program's declaration of DPI awareness from its manifest, as
// awareness_probe.exe shows it, and how the value starts where it does: the kit's judge then
// holds that the awareness test ran.
inline constexpr char ManifestsFact[] = "Manifests";
inline constexpr char ManifestsRead[] = "read";
// The product's name, which the registry still gives as Windows 10 on Windows 11 (build 22000
// and later).
[[nodiscard]] std::string WindowsName(const std::string& product, DWORD build);
[[nodiscard]] bool InWindowsSandbox();
// Whether this process's window station is one a user sees: not so in session 0, as for a
// service.
[[nodiscard]] bool InteractiveDesktop();
// Waits until the shell is up (its taskbar) and settled; false if it never came, or the run was
// stopped.
[[nodiscard]] bool AwaitShell(DWORD milliseconds);
// Lets the program a test starts come to the front, where Windows lets this process do so;
// nothing when it does not, the error that says why.
[[nodiscard]] std::optional<DWORD> LetTheProgramsToTheFront();
// Puts the console this runner writes to in front, once the run is done.
void BringConsoleToFront();

// Sandbox.cpp ----------------------------------------------------------------------------------

[[nodiscard]] std::string SandboxConfiguration(const fs::path& kit, const fs::path& results);
// Writes the configuration into a results folder next to the kit and opens it, which starts
// Windows Sandbox with it; the exit code.
[[nodiscard]] ExitCode RunInSandbox(const fs::path& kit, Console& console);

// RunKit.cpp -----------------------------------------------------------------------------------

// The exit code: AllPassed when every test that ran passed. With options.list, it writes
// list.tsv into the results folder instead: a line a test, its name and "run" or the kind of
// its skip.
[[nodiscard]] ExitCode RunKit(const fs::path& kit, const Options& options, Console& console);
// For Ctrl+C or the console's closing: the run stops, and the test under way is ended.
void Stop() noexcept;
[[nodiscard]] bool Stopping() noexcept;

} // namespace runner
