#include "Runner.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/Utf.h"

namespace runner {
namespace {

std::atomic<bool> stopping{false};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a file name may not hold, as '_'.
std::wstring FileName(const std::string& testName) {
    std::wstring name = Utf16(testName);
    for (wchar_t& c : name) {
        if (wcschr(L"\\/:*?\"<>| ", c) != nullptr) {
            c = L'_';
        }
    }
    return name;
}

struct Test {
    std::string name;
    std::string filter; // GoogleTest's name of the case; empty for a whole program
    const Entry* entry;
    std::vector<std::wstring> arguments;
};

// Every test of the list: a whole program, or each GoogleTest case a program lists, as CTest
// finds them before a run. A program whose cases cannot be listed is a failing test.
std::vector<Test> Discover(const std::vector<Entry>& entries, const fs::path& programs,
                           const std::vector<std::string>& environment, int timeScale,
                           std::vector<Result>& failures) {
    std::vector<Test> tests;
    for (const Entry& entry : entries) {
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
        listing.milliseconds = static_cast<DWORD>(entry.listing * timeScale) * 1000;
        const child::Outcome listed = child::RunToEnd(listing);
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

} // namespace

void Stop() noexcept {
    stopping = true;
    child::EndRunningJobs();
}

Options ParseOptions(const std::vector<std::wstring>& arguments, const fs::path& kit) {
    Options options;
    options.results = kit / L"results";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (option == L"--sandbox") {
            options.sandbox = true;
        } else if (option == L"--list") {
            options.list = true;
        } else if (option == L"--disposable") {
            options.disposable = true;
        } else if (option == L"--no-pause") {
            options.pause = false;
        } else if (option == L"--results" && hasValue) {
            options.results = fs::absolute(arguments[++i]);
        } else if (option == L"--time-scale" && hasValue) {
            options.timeScale = std::max(1, _wtoi(arguments[++i].c_str()));
        } else if (option == L"--filter" && hasValue) {
            options.filter = Utf8(arguments[++i]);
        } else {
            throw std::runtime_error(
                "usage: run_tests [--disposable] [--results FOLDER] [--time-scale N] "
                "[--filter PATTERNS] [--list] [--no-pause], or run_tests --sandbox");
        }
    }
    return options;
}

void ClearResults(const fs::path& results) {
    for (const wchar_t* folder : {L"logs", L"xml"}) {
        fs::remove_all(results / folder);
    }
    for (const wchar_t* file : {L"summary.txt", L"junit.xml", L"list.tsv"}) {
        fs::remove(results / file);
    }
    fs::create_directories(results);
}

ExitCode RunKit(const fs::path& kit, const Options& options, Console& console) {
    const fs::path list = kit / L"tests.txt";
    if (GetFileAttributesW(list.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Explorer runs a program inside a zip from a temporary folder of its own, alone.
        console.Line("tests.txt is not beside run_tests.exe, in " + Utf8(kit.wstring()) +
                     ". If you started it from inside the zip, extract the zip first (right-click "
                     "it, Extract All...), then start run_tests.exe in the extracted folder.");
        return NotExtracted;
    }
    if (options.sandbox) {
        return RunInSandbox(kit, console);
    }
    const bool throwAway = options.disposable || InWindowsSandbox();
    const fs::path programs = kit / L"programs";

    const Machine machine = DescribeMachine();
    console.Line("Tavrimo test kit, " + std::string(sizeof(void*) == 8 ? "64-bit" : "32-bit"));
    for (const std::string& line : MachineLines(machine)) {
        console.Line(line);
    }
    console.Line(throwAway ? std::string("Throw-away Windows (") +
                                 (options.disposable ? "--disposable" : "Windows Sandbox") +
                                 "): every test runs"
                           : "Not a throw-away Windows: the tests that change the user's Shell "
                             "Folders values, desktop or templates are skipped");
    console.Line("Results:        " + Utf8(options.results.wstring()));
    console.Line();
    ClearResults(options.results);
    fs::create_directories(options.results / L"logs");
    fs::create_directories(options.results / L"xml");

    const std::vector<Entry> entries = ReadTestList(list);
    // What every test gets: the time scale of the machine it runs on.
    const std::vector<std::string> environment{"TAVRIMO_TIME_SCALE=" +
                                               std::to_string(options.timeScale)};
    std::vector<Result> results;
    const std::vector<Test> tests =
        Discover(entries, programs, environment, options.timeScale, results);
    if (options.list) {
        std::ofstream list(options.results / L"list.tsv", std::ios::binary);
        for (const Test& test : tests) {
            if (MatchesFilter(options.filter, test.name)) {
                const auto skipped =
                    SkippedBeforeItRuns(test.name, test.filter, *test.entry, throwAway);
                list << test.name << '\t' << (skipped ? SkipKindName(skipped->skip) : "run")
                     << '\n';
            }
        }
        for (const Result& unlisted : results) {
            console.Line("FAIL   " + unlisted.name + ": " + unlisted.reason);
        }
        return results.empty() ? AllPassed : SomeFailed;
    }

    if (!AwaitShell(120000)) {
        console.Line("The shell (its taskbar) did not come up within 2 minutes: running without "
                     "it.");
    }
    const std::optional<UserState> userBefore =
        throwAway ? std::nullopt : std::optional<UserState>(ReadUserState());

    const std::size_t width = std::to_string(tests.size()).size();
    std::size_t number = 0;
    bool warnedOfInput = false;
    for (const Test& test : tests) {
        ++number;
        if (!MatchesFilter(options.filter, test.name)) {
            continue;
        }
        char counter[32];
        std::snprintf(counter, sizeof(counter), "[%*zu/%zu] ", static_cast<int>(width), number,
                      tests.size());
        std::optional<Result> result;
        if (stopping) {
            result = Result{test.name, Verdict::NotRun};
            result->reason = "not run: the run was stopped";
        } else {
            result = SkippedBeforeItRuns(test.name, test.filter, *test.entry, throwAway);
        }
        if (!result) {
            if (!warnedOfInput && test.entry->locks.count("desktop") != 0) {
                console.Line("The next tests press keys and click in the program's window: keep "
                             "your hands off the keyboard and mouse until the run ends.");
                warnedOfInput = true;
            }
            if (Console::IsConsole()) {
                console.Write(counter + std::string("RUN    ") + test.name + "\r");
            }
            const fs::path xml = options.results / L"xml" / (FileName(test.name) + L".xml");
            const int timeLimit = test.entry->timeout * options.timeScale;
            child::Run run;
            run.program = (programs / test.entry->program).wstring();
            run.arguments = test.arguments;
            run.arguments.push_back(L"--gtest_output=xml:" + xml.wstring());
            run.environment = test.entry->environment;
            run.environment.insert(run.environment.end(), environment.begin(), environment.end());
            run.currentDirectory = programs.wstring();
            run.milliseconds = static_cast<DWORD>(timeLimit) * 1000;
            const child::Outcome outcome = child::RunToEnd(run);
            std::ofstream(options.results / L"logs" / (FileName(test.name) + L".log"),
                          std::ios::binary)
                << outcome.output;
            result = Judge(test.name, *test.entry, outcome, ReadAll(xml), timeLimit);
            if (stopping) {
                result->verdict = Verdict::NotRun;
                result->reason = "stopped while it ran";
            }
        }
        // The result's line covers the RUN line: the same counter and name after it.
        for (const std::string& line : ResultLines(counter, *result)) {
            console.Line(line);
        }
        results.push_back(std::move(*result));
    }

    // Nothing that ran may have changed the user's own values and God Mode folders.
    bool userStateKept = true;
    if (userBefore && !(ReadUserState() == *userBefore)) {
        userStateKept = false;
        RestoreValues(*userBefore);
    }
    const Tally tally = TallyOf(results, userStateKept);
    console.Line();
    for (const std::string& line : SummaryLines(results, tally)) {
        console.Line(line);
    }
    std::ofstream(options.results / L"summary.txt", std::ios::binary) << console.Lines();
    std::ofstream(options.results / L"junit.xml", std::ios::binary) << JUnit(
        results, std::string("Tavrimo ") + (sizeof(void*) == 8 ? "win64" : "win32"), machine);
    return tally.AllPassed() ? AllPassed : SomeFailed;
}

} // namespace runner
