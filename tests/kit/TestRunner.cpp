// Runs the test kit on Windows itself: every test of tests.txt, as CTest runs it where the
// project is built (the same programs, arguments, environment and time limits), one program at a
// time. Prints the machine first, then one line per test as it goes, and a summary; writes the
// summary, a JUnit XML file and each test's output and GoogleTest XML to the results folder.
//
//   run_tests [--disposable] [--results FOLDER] [--time-scale N] [--filter PATTERNS] [--no-pause]
//   run_tests --sandbox
//
// With --sandbox it runs the kit in Windows Sandbox instead: it writes the sandbox's configuration
// into a results folder next to the kit's (networking off, the kit's folder mapped read-only, the
// results folder writable, and a logon command that runs the tests into it) and starts the
// sandbox with it; "Run in Windows Sandbox.cmd" does that.
//
// The tests that change the user's Shell Folders values, desktop or templates (those that take
// the lock "shell_folders_key") run only on a throw-away Windows: in Windows Sandbox, or when
// --disposable says that this Windows is one. Elsewhere they are skipped, each by name, and the
// runner checks afterwards, Ctrl+C included, that the user's values and folders are as they were.
//
// Exit code 0 only when every test it ran passed. Started from Explorer, with a console of its
// own, it waits for a key at the end so that the verdict can be read.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "winlib/UniqueHandle.h"

namespace {

namespace fs = std::filesystem;
using winlib::UniqueFile;
using winlib::UniqueKey;

// Text -----------------------------------------------------------------------------------------

std::string Utf8(const std::wstring& text) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered before the
    // two calls below.
    if (text.empty()) {
        return {};
    }
    // The first call has no buffer and only measures; the second fills a string of just that size.
    // Because the length is passed in, no terminating null is counted or written: the single
    // UTF-16 unit U+00E9 gives size 2 and two bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// The way back from Utf8, measured and filled in the same two steps. With no flags set, bytes that
// are not valid UTF-8 become replacement characters instead of an error, so odd text in a failure
// message can still be shown.
std::wstring Wide(const std::string& bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        size);
    return text;
}

// Writes to the console as UTF-16, or to a pipe or file as UTF-8, and to the summary.
class Report {
public:
    // The only way into the summary: text that has to be in summary.txt must pass through here and
    // before RunKit writes that file.
    void Line(const std::string& text = {}) {
        Write(text + "\n");
        summary_ += text + "\n";
    }
    // To the screen only.
    void Write(const std::string& text) const {
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD written = 0;
        if (IsConsole()) {
            const std::wstring wide = Wide(text);
            WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        } else {
            WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        }
    }
    [[nodiscard]] const std::string& Summary() const { return summary_; }
    // GetConsoleMode fails on a pipe or a file, which tells redirected output from a console.
    // WriteConsoleW would fail on those too, hence the two branches in Write.
    [[nodiscard]] static bool IsConsole() {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    }

private:
    std::string summary_;
};

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f s", seconds);
    return text;
}

// Makes text fit for element content and for attributes in double quotation marks. Apostrophes are
// left alone, so the result must not be put between single ones.
std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    // The characters are taken as unsigned because the bytes of UTF-8 text from 0x80 up would be
    // negative in a signed char, fall below 0x20 and turn into question marks.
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
    // The ampersand has to come last. The text &amp;lt; stands for a literal &lt;; were the
    // ampersand put back first, the result would be read as an entity again and end as a bare
    // angle bracket.
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"},    {"&gt;", ">"},    {"&quot;", "\""}, {"&apos;", "'"},
        {"&#x0A;", "\n"}, {"&#x0D;", "\r"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos;) {
            text.replace(at, std::strlen(entity), character);
            // Moves past the character just put in, so that it does not become the start of
            // another entity: &amp;amp; gives &amp; and not a lone ampersand.
            at += std::strlen(character);
        }
    }
    return text;
}

// GoogleTest's wildcards: '*' any text, '?' one character; patterns separated by ':'.
bool Matches(const char* pattern, const char* name) {
    // A pattern ends at its ':' as well as at the end of the string, so MatchesAny can point into
    // the whole list without cutting it up. The name must be used up at the same place: a pattern
    // has to match the whole name, not a part of it.
    if (*pattern == '\0' || *pattern == ':') {
        return *name == '\0';
    }
    // Either the star stands for nothing more, or it takes one character of the name and is tried
    // again. With "*.Fits" and "Text.Fits" it takes T, e, x and t, and then ".Fits" matches the
    // rest.
    if (*pattern == '*') {
        return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
    }
    return *name != '\0' && (*pattern == '?' || *pattern == *name) &&
           Matches(pattern + 1, name + 1);
}

bool MatchesAny(const std::string& patterns, const std::string& name) {
    // In "A*:B?" the patterns tried begin at 0 and at 3. Allowing start to equal the size gives an
    // empty list, or one that ends in ':', its last and empty pattern, which matches nothing but
    // an empty name. A '-' is an ordinary character here and excludes nothing.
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

// The kit's tests ------------------------------------------------------------------------------

// One entry of tests.txt: a whole program as one test, or a program whose GoogleTest cases are
// tests of their own (a suite), each with the same settings.
struct Entry {
    bool suite = false;
    std::string name; // a test's name, or a suite's prefix
    std::wstring program;
    int timeout = 60; // seconds, on a machine of the build's speed
    std::vector<std::string> environment;
    // Programs run one at a time here, so no lock is taken; the names only tell
    // ChangesTheUsersFolders what a test touches.
    std::set<std::string> locks;
    // Used as a regular expression on the output in RunKit; when empty, nothing is searched for.
    std::string failure; // output that fails a test that ends well
};

// One line of the run: a whole program, or one case of a suite with the arguments that select it.
// The entry is borrowed from the vector in RunKit, which must outlive the tests and must not grow
// once they point into it.
struct Test {
    std::string name;
    const Entry* entry;
    std::vector<std::wstring> arguments;
};

// Reads the file with one working entry that "suite" or "test" starts and "end" copies into the
// result. A setting before the first of these is lost when the entry is started afresh, and an
// entry that never reaches its "end" does not count.
std::vector<Entry> ReadKit(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + Utf8(file.wstring()));
    }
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
            // Starting from a fresh entry brings back the defaults, such as the timeout of 60, so
            // that no lock or variable of the entry before leaks into this one.
            entry = Entry{};
            entry.suite = key == "suite";
            entry.name = value;
        } else if (key == "program") {
            entry.program = Wide(value);
        } else if (key == "timeout") {
            // Text that does not begin with a number makes std::stoi throw, which wmain reports
            // before it ends with exit code 2.
            entry.timeout = std::stoi(value);
        } else if (key == "environment") {
            entry.environment.push_back(value);
        } else if (key == "lock") {
            entry.locks.insert(value);
        } else if (key == "failure") {
            entry.failure = value;
        } else if (key == "end") {
            entries.push_back(entry);
        } else {
            // A misspelt key stops the run before any test starts; ignored, it could lose a lock
            // and let a test change the user's folders.
            throw std::runtime_error("tests.txt: unknown line: " + line);
        }
    }
    return entries;
}

// The tests that change the user's Shell Folders values, desktop or templates.
bool ChangesTheUsersFolders(const Entry& entry) {
    return entry.locks.count("shell_folders_key") != 0;
}

// SkipReason gives this very text and RunKit compares with it to count the tests left out for the
// user's sake, so both have to keep using the one constant.
constexpr char NotOnThisWindows[] = "changes the user's Shell Folders values, desktop or "
                                    "templates: runs only in Windows Sandbox or with --disposable";

// Where a test cannot run, and why; nothing when it can.
std::optional<std::string> SkipReason(const Entry& entry, bool throwAway) {
    // Looked at before the lock, so an entry with a prefix of its own is skipped on a throw-away
    // Windows too. The search from position 0 accepts the name only at the start, and 15 is the
    // length of "TAVRIMO_PREFIX=": from "TAVRIMO_PREFIX=plain" the reason names "plain".
    for (const std::string& variable : entry.environment) {
        if (variable.rfind("TAVRIMO_PREFIX=", 0) == 0) {
            return "runs in a Wine prefix of its own (" + variable.substr(15) +
                   ") set up by the build's test bed; its twin runs here in this machine's own "
                   "setting";
        }
    }
    if (ChangesTheUsersFolders(entry) && !throwAway) {
        return NotOnThisWindows;
    }
    return std::nullopt;
}

// Processes ------------------------------------------------------------------------------------

std::wstring Quoted(const std::wstring& argument) {
    // A plain path such as C:\kit\a.exe passes unchanged, backslashes and all. An empty argument
    // has to become a pair of quotation marks, or it would vanish from the command line and shift
    // those after it.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, L'\\');
    return quoted + L"\"";
}

// This process's environment with the variables given set, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const std::vector<std::string>& variables) {
    // Windows takes variable names without regard to case, so a test's PATH replaces an inherited
    // Path instead of standing beside it. The same comparison gives the sorted order that
    // CreateProcessW expects of the block.
    std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> values(
        [](const std::wstring& a, const std::wstring& b) {
            return _wcsicmp(a.c_str(), b.c_str()) < 0;
        });
    if (wchar_t* const block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            const std::size_t equals = text.find(L'=', 1); // "=C:" entries start with '='
            if (equals != std::wstring::npos) {
                values[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& variable : variables) {
        // Each variable must have the form NAME=value, divided at its first '=': A=b=c sets A to
        // b=c. They are put in after the inherited ones so that the test's settings win, and a
        // later one wins over an earlier one of the same name.
        const std::wstring text = Wide(variable);
        const std::size_t equals = text.find(L'=');
        values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    std::wstring block;
    for (const auto& [name, value] : values) {
        // Each string ends in a null and the block in one more: A=1 and B=2 give A=1, null, B=2,
        // null, null. Without the last one, CreateProcessW would read on past the end.
        block += name + L"=" + value + L'\0';
    }
    return block + L'\0';
}

// Ends a process and every process it started, and theirs.
void EndTree(DWORD processId) {
    // The list is also the queue: the loop goes on over the ids it adds, and so reaches
    // grandchildren. If 10 started 20 and 20 started 30, it grows from 10 to 10, 20 and then 10,
    // 20, 30. Without a snapshot only the process itself is ended.
    std::vector<DWORD> ids{processId};
    const UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    for (std::size_t i = 0; i < ids.size() && snapshot; ++i) {
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
             more = Process32NextW(snapshot.get(), &entry)) {
            // Windows keeps a parent's id on record after the parent has ended, so what a finished
            // test left running is still found. Passing over ids already listed keeps the loop
            // from going round for ever.
            if (entry.th32ParentProcessID == ids[i] &&
                std::find(ids.begin(), ids.end(), entry.th32ProcessID) == ids.end()) {
                ids.push_back(entry.th32ProcessID);
            }
        }
    }
    for (const DWORD id : ids) {
        // A process that has already ended, or that may not be opened, is passed over. The others
        // end with exit code 1, which Run then reads for a test cut short.
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
            TerminateProcess(process, 1);
            CloseHandle(process);
        }
    }
}

// Set by the console handler and not set back. RunKit reads it before each test, to start no more
// of them, and after each, to tell a test that was cut short from one that failed.
std::atomic<bool> stopping{false};
// Run sets it once the program has started and puts it back to 0 when the program's tree is gone,
// so that the handler does not end some later process that happens to get the same id.
std::atomic<DWORD> running{0}; // the process of the test under way
HANDLE finished = nullptr;     // set once the runner has written its results

// Windows calls this on a thread of its own while the run goes on in the main one. The flag is set
// before the test is ended, so that the main thread, woken by that end, already finds it set and
// reports the test as not run.
BOOL WINAPI OnConsoleEvent(DWORD event) noexcept {
    stopping = true;
    if (const DWORD id = running.load()) {
        try {
            EndTree(id);
        } catch (const std::exception&) {
            // Out of memory for the list: the run's own wait ends the test when its time is up.
        }
    }
    // Closing the console, logging off or shutting down ends this process once the handler
    // returns: give the runner a moment to put the user's values back and write its results.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && finished != nullptr) {
        WaitForSingleObject(finished, 4000);
    }
    // TRUE keeps the default handler from ending the runner at once on Ctrl+C. RunKit can then
    // pass through its remaining tests, compare the user's values and write its files.
    return TRUE;
}

// When ran is false, output holds the reason why the program could not be run or read and exitCode
// says nothing, so ran has to be looked at first.
struct Outcome {
    bool ran = false;
    bool timedOut = false;
    DWORD exitCode = 0;
    std::string output;
    double seconds = 0;
};

// Reads a pipe to its end on a thread of its own, so that a test never waits on a full pipe.
struct PipeReader {
    HANDLE pipe;
    std::string text;
    static DWORD WINAPI Read(void* self) noexcept {
        auto* reader = static_cast<PipeReader*>(self);
        char chunk[4096];
        DWORD read = 0;
        bool keeping = true;
        // ReadFile fails once the last write end of the pipe is closed, and also when Run cancels
        // it; either way the thread comes to its end.
        while (ReadFile(reader->pipe, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
            if (keeping) {
                // An exception that left this noexcept function would end the whole runner. When
                // memory runs out, the text read so far is kept.
                try {
                    reader->text.append(chunk, read);
                } catch (const std::exception&) {
                    keeping = false; // the rest is still read, so that the test never waits
                }
            }
        }
        return 0;
    }
};

// Starts one program, gathers what it prints until it ends or its time is up, and then ends what
// it started. It returns only when the reading thread has finished, so the outcome is complete and
// nothing of the call goes on behind it.
Outcome Run(const fs::path& program, const std::vector<std::wstring>& arguments,
            const std::vector<std::string>& environment, const fs::path& folder, int seconds) {
    Outcome outcome;
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        outcome.output = "cannot make a pipe: error " + std::to_string(GetLastError());
        return outcome;
    }
    const UniqueFile reading(readEnd);
    UniqueFile writing(writeEnd);
    // CreateProcessW below passes on every handle that can be inherited. The end that is read
    // stays out of that, so the test gets the writing end alone.
    SetHandleInformation(reading.get(), HANDLE_FLAG_INHERIT, 0);
    // A test that reads its standard input finds the end at once instead of waiting for someone to
    // type.
    const UniqueFile nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inheritable, OPEN_EXISTING, 0, nullptr));

    // The program's path comes first, as its own argument 0. CreateProcessW may write into the
    // command line, so it has to be a string that can be changed and not a constant.
    std::wstring commandLine = Quoted(program.wstring());
    for (const std::wstring& argument : arguments) {
        commandLine += L" " + Quoted(argument);
    }
    std::wstring block = EnvironmentBlock(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = writing.get();
    // Output and errors share one pipe, so the log keeps them in the order in which the test wrote
    // them to it.
    startup.hStdError = writing.get();
    PROCESS_INFORMATION started{};
    const auto start = std::chrono::steady_clock::now();
    // A new process group does not receive the console's Ctrl+C; the handler ends the test through
    // its id instead. The folder becomes the test's current directory, so relative paths in its
    // arguments would start from there.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, block.data(),
                        folder.c_str(), &startup, &started)) {
        outcome.output =
            "cannot start " + Utf8(program.wstring()) + ": error " + std::to_string(GetLastError());
        return outcome;
    }
    outcome.ran = true;
    // As long as this handle is open, Windows does not give the process's id to another one.
    // EndTree can therefore be called with the id after the test has ended.
    const UniqueFile process(started.hProcess);
    const UniqueFile thread(started.hThread);
    running = started.dwProcessId;
    writing.reset(); // the pipe ends when the test's copies of it close
    PipeReader pipe{reading.get(), {}};
    const HANDLE readingThread = CreateThread(nullptr, 0, PipeReader::Read, &pipe, 0, nullptr);
    if (readingThread == nullptr) {
        // Nothing would empty the pipe, and the test would stall on it.
        outcome.ran = false;
        outcome.output = "cannot read the test's output: error " + std::to_string(GetLastError());
        EndTree(started.dwProcessId);
        running = 0;
        return outcome;
    }
    const UniqueFile reader(readingThread);
    if (WaitForSingleObject(process.get(), static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
        // A test ended by Ctrl+C did not run out of time. Otherwise the limit has passed: an entry
        // of 60 seconds with a time scale of 2 waits 120 seconds, or 120000 milliseconds.
        outcome.timedOut = !stopping;
    }
    // Whatever the test started and left running ends with it, as CTest's run of it ends.
    EndTree(started.dwProcessId);
    // TerminateProcess does not wait for the end, so the exit code is asked for after this. A test
    // that ended by itself keeps its own code; one that ran out of time has the 1 that EndTree
    // gave it.
    WaitForSingleObject(process.get(), 10000);
    if (!GetExitCodeProcess(process.get(), &outcome.exitCode)) {
        outcome.exitCode = STILL_ACTIVE; // unknown, so not a pass
    }
    running = 0;
    // The thread writes into pipe, a local of this function, so there must be no return before it
    // has ended; that is why the last wait has no limit. Five seconds are left for what still
    // stands in the pipe before the read is cancelled.
    if (WaitForSingleObject(reader.get(), 5000) != WAIT_OBJECT_0) {
        CancelSynchronousIo(reader.get()); // a process outside the tree holds the pipe
        WaitForSingleObject(reader.get(), INFINITE);
    }
    // The text may be moved only now that the thread no longer adds to it.
    outcome.output = std::move(pipe.text);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

// The names of the GoogleTest cases of a program, as gtest_discover_tests reads them.
std::vector<std::string> ListedTests(const std::string& listing) {
    // Pieces the names together from two kinds of line: after "Text." an indented "  Joins" gives
    // "Text.Joins". The suite's line keeps its dot, so nothing is put between the two.
    std::vector<std::string> names;
    std::string suite;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // GoogleTest writes a type or a parameter behind this mark: "  Fits/0  # GetParam() = 3"
        // is cut to "  Fits/0", the form that its filter takes.
        const std::size_t comment = line.find("  #");
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        if (line.empty()) {
            continue;
        }
        if (line.rfind("  ", 0) == 0) {
            // Indented lines are cases only below a suite; with no suite set they belong to the
            // program's own text and are dropped.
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

// What GoogleTest's XML says of a test that failed or skipped.
std::string MessageIn(const fs::path& xml, const char* element) {
    // A file that cannot be opened leaves the text empty, and with it the message. RunKit then
    // falls back on the exit code for a failed test.
    std::ifstream in(xml, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string opening = std::string("<") + element + " message=\"";
    // Takes the first such element, so where several checks failed it is the first of them that is
    // reported.
    const std::size_t at = text.find(opening);
    if (at == std::string::npos) {
        return {};
    }
    // A quotation mark within the message is written as an entity, so the next plain one ends the
    // value. XmlUnescaped may only come after this cut, or the message could end at a mark of its
    // own.
    const std::size_t start = at + opening.size();
    return XmlUnescaped(text.substr(start, text.find('"', start) - start));
}

// Goes back one newline for each line wanted: with 2 lines, "a\nb\nc" gives "b\nc". A newline at
// the very end counts as one of them. Text with fewer newlines than that is returned whole.
std::string Tail(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    while (lines-- > 0 && at > 0) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) {
            return text;
        }
    }
    return text.substr(at + 1);
}

// Names a test's log and XML files. The slashes of a parameterised test would otherwise mean
// folders: "Sizes/Text.Fits/0" becomes "Sizes_Text.Fits_0". Names that differ only in the
// characters replaced here would share their files.
std::wstring FileName(const std::string& testName) {
    std::wstring name = Wide(testName);
    for (wchar_t& c : name) {
        if (wcschr(L"\\/:*?\"<>| ", c) != nullptr) {
            c = L'_';
        }
    }
    return name;
}

// The machine ----------------------------------------------------------------------------------

std::wstring RegistryText(HKEY root, const wchar_t* path, const wchar_t* name) {
    UniqueKey key;
    // A 32-bit kit on 64-bit Windows would be led to the registry's 32-bit view; this flag makes
    // both kits read the same values.
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) !=
        ERROR_SUCCESS) {
        return {};
    }
    wchar_t text[256];
    DWORD size = sizeof(text);
    // RegGetValueW puts a terminating null after the text even where the stored value has none. A
    // value of another type, or one too long for the buffer, gives empty text, and Machine leaves
    // it out.
    if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    return text;
}

std::wstring UserName() {
    wchar_t name[256];
    DWORD size = std::size(name);
    return GetUserNameW(name, &size) ? name : L"";
}

// The account's name is the one sign used. RunKit takes the answer as leave to run the tests that
// change the user's folders, so a change here decides where those tests run.
bool InWindowsSandbox() {
    return _wcsicmp(UserName().c_str(), L"WDAGUtilityAccount") == 0;
}

// The lines have the form "label: value", which WriteJUnit cuts at the first colon to make
// properties. A line that starts with a space continues the one before and does not become a
// property.
std::vector<std::string> Machine() {
    std::vector<std::string> lines;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // RtlGetVersion gives the real version, while GetVersionEx answers according to the program's
    // manifest. The cast through a plain function pointer avoids the compiler's warning about
    // unlike function types. If the function is missing, the zeros from above are shown.
    if (const auto get = reinterpret_cast<GetVersion>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")))) {
        get(&version);
    }
    const wchar_t* const current = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    std::wstring product = RegistryText(HKEY_LOCAL_MACHINE, current, L"ProductName");
    const std::wstring release = RegistryText(HKEY_LOCAL_MACHINE, current, L"DisplayVersion");
    lines.push_back(
        "Windows:        " + std::to_string(version.dwMajorVersion) + "." +
        std::to_string(version.dwMinorVersion) + " build " + std::to_string(version.dwBuildNumber) +
        (product.empty()
             ? ""
             : " (" + Utf8(product) + (release.empty() ? "" : " " + Utf8(release)) + ")"));
    using WineVersion = const char*(CDECL*)();
    // Wine's ntdll exports this function and that of Windows does not, so finding it is the test
    // for Wine.
    if (const auto wine = reinterpret_cast<WineVersion>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_version")))) {
        lines.push_back(std::string("                under Wine ") + wine() +
                        ", which reimplements Windows");
    }

    SYSTEM_INFO native{};
    // GetSystemInfo would describe the 32-bit machine that WOW64 shows to a 32-bit kit; this call
    // describes the processor below it.
    GetNativeSystemInfo(&native);
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    const bool windows64 = native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                           native.wProcessorArchitecture == 12; // PROCESSOR_ARCHITECTURE_ARM64
    lines.push_back(std::string("Architecture:   ") + (windows64 ? "64-bit" : "32-bit") +
                    " Windows, this kit " + (sizeof(void*) == 8 ? "64-bit" : "32-bit") +
                    (wow64 ? " under WOW64" : ""));
    lines.push_back("ANSI code page: " + std::to_string(GetACP()));
    const LANGID language = GetUserDefaultUILanguage();
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = L"";
    LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), locale, LOCALE_NAME_MAX_LENGTH, 0);
    char code[8];
    // Four hexadecimal digits, as in 0x0409, take six characters and a null, which the eight of
    // the buffer hold.
    std::snprintf(code, sizeof(code), "0x%04X", language);
    lines.push_back("UI language:    " + Utf8(locale) + " (" + code + ")");
    // A null window stands for the whole screen. The figure is the real one because wmain has
    // declared the process aware of it before this runs.
    const HDC screen = GetDC(nullptr);
    lines.push_back("Screen:         " + std::to_string(GetDeviceCaps(screen, LOGPIXELSX)) +
                    " pixels per inch");
    ReleaseDC(nullptr, screen);
    lines.push_back("User:           " + Utf8(UserName()) +
                    (InWindowsSandbox() ? " (Windows Sandbox)" : ""));
    return lines;
}

// The user's own values and folders ------------------------------------------------------------

constexpr wchar_t ShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Equal only when type and bytes both are, so the same text stored first as REG_SZ and then as
// REG_EXPAND_SZ counts as a change.
struct Value {
    DWORD type;
    std::vector<BYTE> data;
    bool operator==(const Value&) const = default;
};

// The Shell Folders values, and the names in the desktop and templates folders they name.
struct UserState {
    std::map<std::wstring, Value> values;
    // Holds names alone and does not go into subfolders: a new or missing file shows as a
    // difference, but a changed content does not. Being sets, they do not depend on the order in
    // which Windows lists a folder.
    std::map<std::wstring, std::set<std::wstring>> folders;
    bool operator==(const UserState&) const = default;
};

// Called before the first program runs and again after the last, and the two results are compared.
// A key that cannot be opened gives an empty state.
UserState ReadUserState() {
    UserState state;
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ShellFoldersKey, 0, KEY_READ, key.put()) ==
        ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            wchar_t name[256];
            DWORD nameLength = std::size(name);
            DWORD type = 0;
            DWORD size = 0;
            // Without a data buffer this call gives only the name, the type and the size, so that
            // the vector can be made to fit. Its failure ends the loop, normally because there are
            // no more values.
            if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, nullptr,
                              &size) != ERROR_SUCCESS) {
                break;
            }
            Value value{type, std::vector<BYTE>(size)};
            // The call above has replaced the buffer's length with that of the name, without its
            // null. Unless it is set back, the second call would find the buffer too small for the
            // same name.
            nameLength = std::size(name);
            RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, value.data.data(),
                          &size);
            value.data.resize(size);
            state.values[name] = value;
        }
    }
    for (const wchar_t* name : {L"Desktop", L"Templates"}) {
        const auto found = state.values.find(name);
        if (found == state.values.end() || found->second.type != REG_SZ) {
            continue;
        }
        // The registry counts in bytes and may or may not store a terminating null. The string
        // takes all of the data and adds a null of its own; passing c_str() below then cuts the
        // path at the first null, whichever it is.
        const std::wstring folder(reinterpret_cast<const wchar_t*>(found->second.data.data()),
                                  found->second.data.size() / sizeof(wchar_t));
        std::set<std::wstring>& names = state.folders[name];
        std::error_code error;
        // With an error code, a folder that does not open is gone through as an empty one instead
        // of throwing. It looks the same as an empty folder in the comparison.
        for (const auto& item : fs::directory_iterator(folder.c_str(), error)) {
            names.insert(item.path().filename().wstring());
        }
    }
    return state;
}

// Puts the Shell Folders values back as they were; the folders' names cannot be put back.
void RestoreValues(const UserState& before) {
    UniqueKey key;
    // Creating opens the key if it exists and makes it anew if a test deleted it, so the values
    // can be put back in both cases.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ShellFoldersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS) {
        return;
    }
    // Values that were not there before have to go, since writing the old ones does not touch
    // them. If the run turned A into B, this removes B and the loop below brings A back.
    for (const auto& [name, value] : ReadUserState().values) {
        if (before.values.count(name) == 0) {
            RegDeleteValueW(key.get(), name.c_str());
        }
    }
    for (const auto& [name, value] : before.values) {
        RegSetValueExW(key.get(), name.c_str(), 0, value.type, value.data.data(),
                       static_cast<DWORD>(value.data.size()));
    }
}

// Windows Sandbox --------------------------------------------------------------------------------

// Where Windows Sandbox shows the folders it maps: on its user's desktop, under their own names.
constexpr char SandboxDesktop[] = "C:\\Users\\WDAGUtilityAccount\\Desktop\\";

// Gives the text of the configuration. Both folders appear on the sandbox's desktop under their
// last names, so these must differ; RunInSandbox sees to that by adding "-results" to the kit's.
std::string SandboxConfiguration(const fs::path& kit, const fs::path& results) {
    const auto mapped = [](const fs::path& folder, bool readOnly) {
        return "    <MappedFolder>\r\n      <HostFolder>" + XmlEscaped(Utf8(folder.wstring())) +
               "</HostFolder>\r\n      <ReadOnly>" + (readOnly ? "true" : "false") +
               "</ReadOnly>\r\n    </MappedFolder>\r\n";
    };
    const std::string inside = SandboxDesktop;
    // For a kit in C:\kit this runs Desktop\kit\run_tests.exe with Desktop\kit-results as its
    // results folder. The option is needed because the default folder lies inside the kit, which
    // is read-only there. The quotation marks allow for spaces in the names and are escaped below
    // with the rest.
    const std::string command = "\"" + inside + Utf8(kit.filename().wstring()) +
                                "\\run_tests.exe\" --results \"" + inside +
                                Utf8(results.filename().wstring()) + "\"";
    return "<Configuration>\r\n  <Networking>Disable</Networking>\r\n  <MappedFolders>\r\n" +
           mapped(kit, true) + mapped(results, false) +
           "  </MappedFolders>\r\n  <LogonCommand>\r\n    <Command>" + XmlEscaped(command) +
           "</Command>\r\n  </LogonCommand>\r\n</Configuration>\r\n";
}

int RunInSandbox(const fs::path& kit, Report& report) {
    const fs::path results = kit.wstring() + L"-results";
    fs::create_directories(results);
    const fs::path configuration = results / L"Tavrimo tests.wsb";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the sandbox is told to read it.
    std::ofstream(configuration, std::ios::binary) << SandboxConfiguration(kit, results);
    report.Line("Wrote " + Utf8(configuration.wstring()));

    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const fs::path sandbox = fs::path(system) / L"WindowsSandbox.exe";
    if (GetFileAttributesW(sandbox.c_str()) == INVALID_FILE_ATTRIBUTES) {
        report.Line("Windows Sandbox is not turned on here. It needs Windows 10 or 11 Pro, "
                    "Enterprise or Education: turn it on under \"Turn Windows features on or "
                    "off\", restart, and run this again. Or see README.txt for running the kit "
                    "without it.");
        return 1;
    }
    std::wstring commandLine = Quoted(sandbox.wstring()) + L" " + Quoted(configuration.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(sandbox.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
        report.Line("Windows Sandbox does not start: error " + std::to_string(GetLastError()));
        return 1;
    }
    // Closing the handles does not end the sandbox; the runner just does not wait for it.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    report.Line("Starting Windows Sandbox. The tests start by themselves once it is up; their "
                "results appear in " +
                Utf8(results.wstring()));
    // Says that the sandbox was started, not that any test passed: the verdict is found by the run
    // inside and written to the results folder.
    return 0;
}

// The run --------------------------------------------------------------------------------------

struct Options {
    bool sandbox = false;
    bool disposable = false;
    bool pause = true;
    // At least 1. It multiplies the time limits and is also handed to the tests in
    // TAVRIMO_TIME_SCALE.
    int timeScale = 1;
    std::string filter = "*";
    fs::path results;
};

struct Result {
    std::string name;
    // RunKit uses the verdict as an index into its table of words, so the order here and the order
    // there must change together.
    enum { Passed, Failed, Skipped, NotRun } verdict;
    std::string reason;
    std::string output;
    double seconds = 0;
    // True only for the tests held back on a Windows that is not throw-away. They are counted
    // among the skipped as well, and make the summary speak of a partial run.
    bool skippedForSafety = false;
};

// Whether this process has the console to itself: started from Explorer rather than a prompt.
bool OwnConsole() {
    // The call returns how many processes share the console even when they do not fit in the
    // array; from a prompt, the shell makes it at least 2. The second check fails when input is
    // redirected, where no key could be waited for.
    DWORD processes[2];
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void WaitForKey(Report& report) {
    report.Write("\nPress any key to close this window.\n");
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // Keys pressed while the tests ran are thrown away, or one of them would close the window
    // before the verdict could be read.
    FlushConsoleInputBuffer(in);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(in, &record, 1, &read) || read == 0) {
            return;
        }
        // Mouse, focus and resize events arrive here too, as does the release of a key, and none
        // of them ends the wait.
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
}

// Starts from the defaults and lets each argument change one of them; where an option is repeated,
// the last one counts. Anything unknown throws the usage text, which wmain prints.
Options ParseOptions(int argc, wchar_t** argv, const fs::path& kit) {
    Options options;
    options.results = kit / L"results";
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        // An option that needs a value but stands last matches none of the branches below and so
        // ends in the usage message.
        const bool hasValue = i + 1 < argc;
        if (option == L"--sandbox") {
            options.sandbox = true;
        } else if (option == L"--disposable") {
            options.disposable = true;
        } else if (option == L"--no-pause") {
            options.pause = false;
        } else if (option == L"--results" && hasValue) {
            // Made absolute here because the tests get paths below this folder and run with the
            // programs folder as their current directory. A relative path would make them write
            // their XML somewhere else than the runner looks for it.
            options.results = fs::absolute(argv[++i]);
        } else if (option == L"--time-scale" && hasValue) {
            // _wtoi gives 0 for text that is no number, and the limit turns 0 and negative values
            // into 1, so a time limit is never multiplied down to nothing.
            options.timeScale = std::max(1, _wtoi(argv[++i]));
        } else if (option == L"--filter" && hasValue) {
            options.filter = Utf8(argv[++i]);
        } else {
            throw std::runtime_error(
                "usage: run_tests [--disposable] [--results FOLDER] [--time-scale N] "
                "[--filter PATTERNS] [--no-pause], or run_tests --sandbox");
        }
    }
    return options;
}

// The totals stand in the opening tags, ahead of the tests themselves, so the results are gone
// through once to add them up and once more to write them.
void WriteJUnit(const fs::path& file, const std::vector<Result>& results, const std::string& suite,
                const std::vector<std::string>& machine) {
    std::size_t failures = 0;
    std::size_t skipped = 0;
    double seconds = 0;
    for (const Result& result : results) {
        failures += result.verdict == Result::Failed;
        // The tests a stopped run did not get to are counted and written as skipped, with their
        // reason; the failures count only tests that failed.
        skipped += result.verdict == Result::Skipped || result.verdict == Result::NotRun;
        seconds += result.seconds;
    }
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<testsuites name=\"Tavrimo test kit\" tests=\"" << results.size() << "\" failures=\""
        << failures << "\" skipped=\"" << skipped << "\" time=\"" << seconds << "\">\n"
        << "  <testsuite name=\"" << XmlEscaped(suite) << "\" tests=\"" << results.size()
        << "\" failures=\"" << failures << "\" skipped=\"" << skipped << "\" time=\"" << seconds
        << "\">\n    <properties>\n";
    for (const std::string& line : machine) {
        const std::size_t colon = line.find(':');
        // Cuts "UI language:    en-US (0x0409)" into the name "UI language" and the value "en-US
        // (0x0409)", whose leading spaces are only there to line up the screen. The line about
        // Wine starts with a space and is left out.
        if (colon != std::string::npos && line[0] != ' ') {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            out << "      <property name=\"" << XmlEscaped(line.substr(0, colon)) << "\" value=\""
                << XmlEscaped(value) << "\"/>\n";
        }
    }
    out << "    </properties>\n";
    for (const Result& result : results) {
        // The last dot divides the name, so that a suite's prefix with dots in it stays with the
        // class: "kit.Text.Fits" gives the class "kit.Text" and the name "Fits". A whole program
        // without a dot goes under the suite's name.
        const std::size_t dot = result.name.rfind('.');
        const std::string className = dot == std::string::npos ? suite : result.name.substr(0, dot);
        const std::string name =
            dot == std::string::npos ? result.name : result.name.substr(dot + 1);
        out << "    <testcase classname=\"" << XmlEscaped(className) << "\" name=\""
            << XmlEscaped(name) << "\" time=\"" << result.seconds << "\"";
        if (result.verdict == Result::Passed) {
            out << "/>\n";
            continue;
        }
        out << ">\n";
        if (result.verdict == Result::Failed) {
            // The message carries the short reason, and the element's text the end of the output,
            // where a failing test mostly says what went wrong. The whole output is in the test's
            // log.
            out << "      <failure message=\"" << XmlEscaped(result.reason) << "\">"
                << XmlEscaped(Tail(result.output, 60)) << "</failure>\n";
        } else {
            out << "      <skipped message=\"" << XmlEscaped(result.reason) << "\"/>\n";
        }
        out << "    </testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
}

// Goes from the options to the list of tests, the run, the check of the user's values and the
// files. A stop by the user does not leave this path early: the remaining tests pass through the
// loop as not run, so the steps after it still take place.
int RunKit(int argc, wchar_t** argv, Report& report) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path kit = fs::path(self).parent_path();
    const fs::path programs = kit / L"programs";
    const Options options = ParseOptions(argc, argv, kit);
    if (options.sandbox) {
        return RunInSandbox(kit, report);
    }
    const bool throwAway = options.disposable || InWindowsSandbox();

    const std::vector<std::string> machine = Machine();
    report.Line("Tavrimo test kit, " + std::string(sizeof(void*) == 8 ? "64-bit" : "32-bit"));
    for (const std::string& line : machine) {
        report.Line(line);
    }
    report.Line(throwAway ? std::string("Throw-away Windows (") +
                                (options.disposable ? "--disposable" : "Windows Sandbox") +
                                "): every test runs"
                          : "Not a throw-away Windows: the tests that change the user's Shell "
                            "Folders values, desktop or templates are skipped");
    report.Line("Results:        " + Utf8(options.results.wstring()));
    report.Line();
    fs::create_directories(options.results / L"logs");
    fs::create_directories(options.results / L"xml");

    // Read before any program of the kit starts, the listings included. On a throw-away Windows it
    // stays empty, and the comparison and the restoring after the run are left out.
    const std::optional<UserState> userBefore =
        throwAway ? std::nullopt : std::optional<UserState>(ReadUserState());

    const std::vector<Entry> entries = ReadKit(kit / L"tests.txt");
    std::vector<Result> results;
    std::vector<Test> tests;
    // The programs are told the scale so that limits of their own can follow it; with --time-scale
    // 3 they get TAVRIMO_TIME_SCALE=3.
    const std::string scale = "TAVRIMO_TIME_SCALE=" + std::to_string(options.timeScale);
    for (const Entry& entry : entries) {
        if (!entry.suite) {
            tests.push_back({entry.name, &entry, {}});
            continue;
        }
        // As CTest does before a run: the program lists its cases.
        std::vector<std::string> environment = entry.environment;
        environment.push_back(scale);
        const Outcome listing = Run(programs / entry.program, {L"--gtest_list_tests"}, environment,
                                    programs, 180 * options.timeScale);
        // A suite that cannot be listed is entered as a failure of its own; otherwise its cases
        // would be missing and the verdict could still be good. This happens before the filter is
        // applied, so it counts whatever the filter says.
        if (!listing.ran || listing.exitCode != 0) {
            results.push_back({entry.name + Utf8(entry.program), Result::Failed,
                               "its tests could not be listed (exit code " +
                                   std::to_string(listing.exitCode) + ")",
                               listing.output, listing.seconds});
            continue;
        }
        for (const std::string& name : ListedTests(listing.output)) {
            // The entry's prefix belongs to the kit's name for the test, while the program knows
            // only its own: with the prefix "kit." and the case "Text.Fits", the test is
            // "kit.Text.Fits" and the filter asks for "Text.Fits".
            tests.push_back(
                {entry.name + name,
                 &entry,
                 {L"--gtest_filter=" + Wide(name), L"--gtest_also_run_disabled_tests"}});
        }
    }

    const std::size_t width = std::to_string(tests.size()).size();
    std::size_t number = 0;
    for (const Test& test : tests) {
        // Counted before the filter, so a test keeps its place in the whole list, and the numbers
        // shown have gaps where tests were filtered out.
        ++number;
        if (!MatchesAny(options.filter, test.name)) {
            continue;
        }
        Result result{test.name, Result::Passed, {}, {}, 0};
        char counter[32];
        // The number is padded to the width of the total, so that the names stand in one column:
        // with 120 tests the seventh shows as [  7/120].
        std::snprintf(counter, sizeof(counter), "[%*zu/%zu] ", static_cast<int>(width), number,
                      tests.size());
        if (stopping) {
            result.verdict = Result::NotRun;
            result.reason = "not run: the run was stopped";
        } else if (const auto reason = SkipReason(*test.entry, throwAway)) {
            result.verdict = Result::Skipped;
            result.reason = *reason;
            // Sets these apart from tests skipped for their Wine prefix, which a throw-away
            // Windows would not run either and which therefore do not make the run a partial one.
            result.skippedForSafety = result.reason == NotOnThisWindows;
        } else if (test.name.find("DISABLED_") != std::string::npos) {
            result.verdict = Result::Skipped;
            result.reason = "disabled";
        } else {
            if (Report::IsConsole()) {
                // Ends in a carriage return without a newline, so the verdict is written over it.
                // It is left out when the output is redirected, where it would stay as text, and
                // Write keeps it out of the summary.
                report.Write(counter + std::string("RUN    ") + test.name + "\r");
            }
            const fs::path xml = options.results / L"xml" / (FileName(test.name) + L".xml");
            std::vector<std::wstring> arguments = test.arguments;
            arguments.push_back(L"--gtest_output=xml:" + xml.wstring());
            std::vector<std::string> environment = test.entry->environment;
            environment.push_back(scale);
            const Outcome outcome = Run(programs / test.entry->program, arguments, environment,
                                        programs, test.entry->timeout * options.timeScale);
            result.output = outcome.output;
            result.seconds = outcome.seconds;
            // Written whatever the verdict, and before it is worked out, so a test that is stopped
            // or times out leaves its output too.
            std::ofstream(options.results / L"logs" / (FileName(test.name) + L".log"),
                          std::ios::binary)
                << outcome.output;
            // The order of these checks matters. A test that was stopped or timed out has been
            // ended with exit code 1, so both are ruled out before the exit code is read;
            // otherwise they would be reported as plain failures.
            if (stopping) {
                result.verdict = Result::NotRun;
                result.reason = "stopped while it ran";
            } else if (!outcome.ran) {
                result.verdict = Result::Failed;
                result.reason = outcome.output;
            } else if (outcome.timedOut) {
                result.verdict = Result::Failed;
                result.reason = "timed out after " +
                                std::to_string(test.entry->timeout * options.timeScale) + " s";
            } else if (!test.entry->failure.empty() &&
                       std::regex_search(outcome.output, std::regex(test.entry->failure))) {
                // Comes before the exit code, because a program may report an error in its output
                // and still end with 0.
                result.verdict = Result::Failed;
                result.reason = "its output reports " + test.entry->failure;
            } else if (outcome.exitCode != 0) {
                result.verdict = Result::Failed;
                const std::string message = MessageIn(xml, "failure");
                // Keeps the message up to the first newline at or after position 200: with
                // newlines at 90 and 260, the first 260 characters stay. A message with no newline
                // that far on is kept whole.
                result.reason = message.empty() ? "exit code " + std::to_string(outcome.exitCode)
                                                : message.substr(0, message.find('\n', 200));
            } else if (outcome.output.find("[  SKIPPED ]") != std::string::npos) {
                // GoogleTest ends with 0 when a case is skipped, so only its output tells. For a
                // whole program run as one test, one skipped case is enough to make the test count
                // as skipped.
                result.verdict = Result::Skipped;
                result.reason = MessageIn(xml, "skipped");
            }
        }
        // In the order of the verdicts in Result, and each seven characters long, like the "RUN
        // " that they replace on the screen.
        const char* const verdicts[] = {"PASS   ", "FAIL   ", "SKIP   ", "NOT RUN"};
        std::string line = counter + std::string(verdicts[result.verdict]) + test.name;
        if (result.verdict == Result::Passed || result.verdict == Result::Failed) {
            line += " (" + Seconds(result.seconds) + ")";
        }
        report.Line(line); // covers the RUN line: the same counter and name after it
        if (result.verdict != Result::Passed) {
            std::string reason = result.reason;
            // GoogleTest's messages run over several lines; on one line, the reason stays a single
            // indented line below its test.
            std::replace(reason.begin(), reason.end(), '\n', ' ');
            report.Line(std::string(std::strlen(counter) + 2, ' ') + reason);
        }
        results.push_back(result);
    }

    // Nothing that ran may have changed the user's own values and folders.
    bool userStateKept = true;
    // Also reached after Ctrl+C, since a stopped run still comes to the end of the loop. A
    // difference fails the run even when every test passed, and even though the values are put
    // back.
    if (userBefore && !(ReadUserState() == *userBefore)) {
        userStateKept = false;
        RestoreValues(*userBefore);
    }

    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::size_t skippedForSafety = 0;
    std::size_t notRun = 0;
    double seconds = 0;
    for (const Result& result : results) {
        // Each comparison adds 1 or 0, and every result has one verdict, so the four counts add up
        // to the number of results. Those skipped for safety are part of the skipped.
        passed += result.verdict == Result::Passed;
        failed += result.verdict == Result::Failed;
        skipped += result.verdict == Result::Skipped;
        skippedForSafety += result.skippedForSafety;
        notRun += result.verdict == Result::NotRun;
        seconds += result.seconds;
    }
    report.Line();
    report.Line("Summary: " + std::to_string(passed) + " passed, " + std::to_string(failed) +
                " failed, " + std::to_string(skipped) + " skipped" +
                (notRun ? ", " + std::to_string(notRun) + " not run" : "") + " in " +
                Seconds(seconds));
    for (const Result& result : results) {
        if (result.verdict == Result::Failed) {
            report.Line("  FAILED: " + result.name);
        }
    }
    if (skippedForSafety > 0) {
        report.Line("PARTIAL RUN: " + std::to_string(skippedForSafety) +
                    " tests that change the user's Shell Folders values, desktop or templates "
                    "were skipped; run the kit in Windows Sandbox, or with --disposable on a "
                    "Windows made for testing, to run them");
    }
    if (notRun > 0) {
        report.Line("STOPPED: the run was stopped before its end");
    }
    if (!userStateKept) {
        report.Line("FAILED: the user's Shell Folders values, desktop or templates changed during "
                    "the run; the values were put back");
    }
    // Skipped tests do not count against the verdict; tests that were not run do, so a stopped run
    // cannot end with exit code 0.
    const bool allPassed = failed == 0 && notRun == 0 && userStateKept;
    report.Line(allPassed ? "VERDICT: every test that ran passed" : "VERDICT: FAILED");

    // Holds what Line has printed up to here, the verdict included, so a line that belongs in the
    // file has to be printed before this.
    std::ofstream(options.results / L"summary.txt", std::ios::binary) << report.Summary();
    WriteJUnit(options.results / L"junit.xml", results,
               std::string("Tavrimo ") + (sizeof(void*) == 8 ? "win64" : "win32"), machine);
    // Lets go of a handler that waits because the console is being closed. It has to come after
    // both files are written, since Windows ends the process once that handler returns, and before
    // the wait for a key, which may last for ever.
    SetEvent(finished);
    if (options.pause && OwnConsole()) {
        WaitForKey(report);
    }
    return allPassed ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Made before the handler that waits on it is put in place. It resets only by hand, so once
    // set it stays set for a handler that is called later.
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // The screen's real pixels per inch, not the 96 that Windows gives a program unaware of them.
    SetProcessDPIAware();
    Report report;
    try {
        return RunKit(argc, argv, report);
    } catch (const std::exception& error) {
        // Reached for wrong options, a missing or faulty tests.txt and other errors that end the
        // run without a verdict. Going through the report shows the message in the same way as the
        // rest of the output.
        report.Line(std::string("run_tests: ") + error.what());
        SetEvent(finished);
        if (OwnConsole()) {
            WaitForKey(report);
        }
        // Differs from the 1 of a run whose tests failed, so a script can tell a kit that could
        // not do its work from one that found something.
        return 2;
    }
}
