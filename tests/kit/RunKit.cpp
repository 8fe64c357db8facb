#include "Runner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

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

// Runs one test that may run here, its output and GoogleTest XML written into the results.
Result RunOne(const Test& test, const fs::path& programs, const std::vector<std::string>& given,
              int timeScale, ResultsFolder& folder) {
    const int timeLimit = test.entry->timeout * timeScale;
    child::Run run;
    run.program = (programs / test.entry->program).wstring();
    run.arguments = test.arguments;
    const fs::path xml = folder.Reserve(fs::path(L"xml") / (FileName(test.name) + L".xml"));
    const std::optional<std::wstring> xmlForGoogleTest = PathForGoogleTest(xml, programs);
    if (xmlForGoogleTest) {
        run.arguments.push_back(L"--gtest_output=xml:" + *xmlForGoogleTest);
    }
    run.environment = test.entry->environment;
    run.environment.insert(run.environment.end(), given.begin(), given.end());
    run.currentDirectory = programs.wstring();
    run.milliseconds = static_cast<DWORD>(test.entry->timeout) * 1000; // scaled as it runs
    // Where jobs cannot nest, what a test starts in a job of its own has to leave this one.
    run.breakaway = child::Breakaway::WhereJobsCannotNest;
    (void)LetTheProgramsToTheFront(); // the machine's facts say whether it can
    const child::Outcome outcome = child::RunToEnd(run);
    std::string output = outcome.output;
    if (!xmlForGoogleTest) {
        output += "\n[no GoogleTest XML: the path of the results folder is not one this "
                  "Windows's code page holds whole, nor is its short form]\n";
    }
    folder.Write(fs::path(L"logs") / (FileName(test.name) + L".log"), output);
    Result result = Judge(test.name, *test.entry, outcome, ReadAll(xml), timeLimit);
    if (outcome.stopped) {
        result.verdict = Verdict::NotRun;
        result.reason = "stopped while it ran";
    }
    return result;
}

} // namespace

void Stop() noexcept {
    stopping = true;
    child::EndRunningJobs();
}

bool Stopping() noexcept {
    return stopping;
}

ExitCode RunKit(const fs::path& kit, const Options& options, Console& console) {
    // Before anything else: the user's values, as a run stopped before its end kept them.
    if (PutBackKeptUserState()) {
        console.Line("Put back the user's Shell Folders values that a run stopped before its end "
                     "had kept.");
    }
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
    const Here here{options.disposable || InWindowsSandbox(), InteractiveDesktop()};
    const fs::path programs = kit / L"programs";

    const Machine machine = DescribeMachine(programs);
    console.Line("Tavrimo test kit, " + std::string(sizeof(void*) == 8 ? "64-bit" : "32-bit"));
    for (const std::string& line : MachineLines(machine)) {
        console.Line(line);
    }
    console.Line(here.throwAway ? std::string("Throw-away Windows (") +
                                      (options.disposable ? "--disposable" : "Windows Sandbox") +
                                      "): every test runs"
                                : "Not a throw-away Windows: the tests that change the user's "
                                  "Shell Folders values, desktop or templates are skipped");
    ResultsFolder folder = ResultsFolder::Take(options.results);
    console.Line("Results:        " + Utf8(folder.Path().wstring()));
    if (!folder.AsAsked()) {
        console.Line("                (" + Utf8(options.results.wstring()) +
                     " holds files that are not the runner's: they are left as they are)");
    }
    console.Line();

    const std::vector<Entry> entries = ReadTestList(list);
    // What every test gets: the time scale of the machine it runs on, by which the runner's own
    // waits scale too (support/Wait.h).
    SetEnvironmentVariableW(L"TAVRIMO_TIME_SCALE", std::to_wstring(options.timeScale).c_str());
    const std::vector<std::string> environment{"TAVRIMO_TIME_SCALE=" +
                                               std::to_string(options.timeScale)};
    std::vector<Result> results;
    const std::vector<Test> tests = Discover(entries, programs, environment, results);
    if (options.list) {
        std::ostringstream listed;
        for (const Test& test : tests) {
            if (MatchesFilter(options.filter, test.name)) {
                const auto skipped = SkippedBeforeItRuns(test.name, test.filter, *test.entry, here);
                listed << test.name << '\t' << (skipped ? SkipKindName(skipped->skip) : "run")
                       << '\n';
            }
        }
        folder.Write(L"list.tsv", listed.str());
        for (const Result& unlisted : results) {
            console.Line("FAIL   " + unlisted.name + ": " + unlisted.reason);
        }
        return results.empty() && !stopping ? AllPassed : SomeFailed;
    }

    // Without a desktop a user sees there is no shell to wait for, and no test that needs it runs.
    if (here.interactiveDesktop && !AwaitShell(120000) && !stopping) {
        console.Line("The shell (its taskbar) did not come up within 2 minutes: running without "
                     "it.");
    }
    // Kept in the registry as well, so that the next run puts it back if this one is ended.
    std::optional<UserState> userBefore;
    if (!here.throwAway) {
        userBefore = ReadUserState();
        KeepUserState(*userBefore);
    }

    // Written again after each test, so that a run ended before its end (cancelled, or out of
    // time) leaves the results it had.
    const std::string suite = std::string("Tavrimo ") + (sizeof(void*) == 8 ? "win64" : "win32");
    auto writeResults = [&](const std::string& run) {
        Machine facts = machine;
        facts.emplace_back(RunFact, run);
        folder.Write(L"summary.txt", console.Lines());
        folder.Write(L"junit.xml", JUnit(results, suite, facts));
    };
    const std::size_t width = std::to_string(tests.size()).size();
    const auto selected = std::count_if(tests.begin(), tests.end(), [&](const Test& test) {
        return MatchesFilter(options.filter, test.name);
    });
    std::size_t number = 0;
    std::size_t done = 0;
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
            result = SkippedBeforeItRuns(test.name, test.filter, *test.entry, here);
        }
        if (!result) {
            if (!warnedOfInput && test.entry->locks.count("keyboard") != 0) {
                console.Line("The next tests press keys and click in the program's window: keep "
                             "your hands off the keyboard and mouse until the run ends.");
                warnedOfInput = true;
            }
            if (Console::IsConsole()) {
                console.Write(counter + std::string("RUN    ") + test.name + "\r");
            }
            result = RunOne(test, programs, environment, options.timeScale, folder);
        }
        // The result's line covers the RUN line: the same counter and name after it.
        for (const std::string& line : ResultLines(counter, *result)) {
            console.Line(line);
        }
        results.push_back(std::move(*result));
        writeResults(std::string(RunUnderWay) + ": " + std::to_string(++done) + " of " +
                     std::to_string(selected) + " tests have results");
    }

    // Nothing that ran may have changed the user's own values and God Mode folders; the values
    // that changed are put back.
    bool userStateKept = true;
    if (userBefore) {
        userStateKept = ReadUserState() == *userBefore;
        (void)PutBackKeptUserState();
    }
    const Tally tally = TallyOf(results, userStateKept);
    console.Line();
    for (const std::string& line : SummaryLines(results, tally)) {
        console.Line(line);
    }
    writeResults(RunFinished);
    return tally.AllPassed() ? AllPassed : SomeFailed;
}

} // namespace runner
