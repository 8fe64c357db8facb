// The runner's pieces on their own: the test list, GoogleTest's listings and filters, quoting,
// XML, the verdicts and the reports, from text in, text out.
#include "Runner.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/Utf.h"

namespace runner {
namespace {

// Parses with Windows' own splitter, so the quoting is checked against what a child process would
// make of the command line and not against a second copy of the runner's rules. The strings and
// the array pointing to them are one block, so they are copied into the vector first and a single
// LocalFree then releases everything.
std::vector<std::wstring> ArgumentsOf(const std::wstring& commandLine) {
    int count = 0;
    wchar_t** parsed = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> arguments(parsed, parsed + count);
    LocalFree(parsed);
    return arguments;
}

// Each argument comes back from CommandLineToArgvW as it went in.
TEST(QuotedTest, EveryArgumentComesBackWhole) {
    // The parser reads backslashes literally unless they stand before a quote; there, each pair
    // gives one backslash, and an odd one left over makes the quote literal. So a\"b must travel
    // as a\\\"b, and an argument in quotes that ends with one backslash must end with two before
    // the closing quote. The empty argument has to be written as a pair of quotes, or it would
    // vanish and shift the ones after it.
    const std::vector<std::wstring> arguments = {
        L"plain",
        L"two words",
        L"tab\there",
        L"",
        L"a\"b",             // a quote
        L"a\\\"b",           // a backslash before a quote
        L"a\\\\\"b",         // two before a quote
        L"\"",               // a quote alone
        L"trailing\\",       // a backslash at the end, with nothing to quote
        L"trailing space\\", // and one that must be quoted: before the closing quote
        L"two\\\\ at the end\\\\",
        L"C:\\Program Files\\kit\\",
        L"\\\\server\\share",
        L"--gtest_filter=Suite.Case/0",
        L"\u4E2D\u6587 \u8DEF\u5F84",
    };
    const std::vector<std::wstring> parsed =
        ArgumentsOf(child::CommandLine(L"C:\\kit\\program.exe", arguments));
    // One more than the arguments, for the program at index 0. This is an ASSERT because the loop
    // below reads parsed[i + 1], which would run past the end if an argument had been lost.
    ASSERT_EQ(parsed.size(), arguments.size() + 1);
    EXPECT_EQ(parsed[0], L"C:\\kit\\program.exe");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        EXPECT_EQ(parsed[i + 1], arguments[i])
            << "argument " << i << ", quoted as " << Utf8(child::Quoted(arguments[i]));
    }
}

TEST(ExitCodeTextTest, StatusesInHexWithTheirNames) {
    // Small codes stay decimal, while status values turn to hex, with a name where one is known.
    // The third is written in decimal on purpose: 3221226505 is the same value as 0xC0000409, in
    // the form some tools print it.
    const std::pair<DWORD, const char*> cases[] = {
        {0, "0"},
        {1, "1"},
        {3221226505u, "0xC0000409 STATUS_STACK_BUFFER_OVERRUN"},
        {0xC0000005, "0xC0000005 STATUS_ACCESS_VIOLATION"},
        {0xC0000374, "0xC0000374 STATUS_HEAP_CORRUPTION"},
        {0xE06D7363, "0xE06D7363"}, // a status with no name here
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(child::ExitCodeText(code), text);
    }
}

TEST(TestListTest, ReadsEveryFieldOfEachEntry) {
    // Each line is a key, a tab and a value; "suite" or "test" opens an entry and "end" closes it.
    // The comment line ends in CR LF and the others in LF, and an empty line stands between the
    // entries, so these must be tolerated too. The keys environment and lock may repeat, each line
    // adding one value.
    std::istringstream list("# a comment\r\n"
                            "suite\tzh_CN.\n"
                            "listing\t180\n"
                            "program\tform_tests.exe\n"
                            "timeout\t180\n"
                            "prefix\tzh_CN\n"
                            "environment\tWINEDEBUG=-all\n"
                            "environment\tTAVRIMO_EXPECTED_CODE_PAGE=936\n"
                            "lock\tshell_folders_key\n"
                            "lock\tdesktop\n"
                            "failure\t(err|warn):heap\n"
                            "end\n"
                            "\n"
                            "test\tProgramTest.Geometry\n"
                            "program\tprogram_tests.exe\n"
                            "argument\t--gtest_filter=ProgramTest.Window*\n"
                            "end\n");
    const std::vector<Entry> entries = ParseTestList(list);
    ASSERT_EQ(entries.size(), 2u);
    // Built field by field and compared with the defaulted operator==, so the fields not set here,
    // such as arguments, must also have kept their defaults. A field added to Entry joins the
    // comparison by itself.
    Entry suite;
    suite.suite = true;
    suite.name = "zh_CN.";
    suite.program = L"form_tests.exe";
    suite.timeout = 180;
    suite.listing = 180;
    suite.prefix = "zh_CN";
    // A vector, so the variables must come in the order of the list's lines. The locks below are a
    // set, where order does not count.
    suite.environment = {"WINEDEBUG=-all", "TAVRIMO_EXPECTED_CODE_PAGE=936"};
    suite.locks = {"shell_folders_key", "desktop"};
    suite.failure = "(err|warn):heap";
    EXPECT_EQ(entries[0], suite);
    // The second entry sets little, to show that nothing carries over from the suite before it: it
    // is no suite, and its timeout is 60 although the previous entry said 180.
    EXPECT_FALSE(entries[1].suite);
    EXPECT_EQ(entries[1].name, "ProgramTest.Geometry");
    EXPECT_EQ(entries[1].arguments,
              std::vector<std::wstring>{L"--gtest_filter=ProgramTest.Window*"});
    EXPECT_EQ(entries[1].timeout, 60) << "the default";

    // A misspelt key has to throw; if it were passed over, the entry would end up with no program.
    // The cast to void is there because ParseTestList is [[nodiscard]].
    std::istringstream unknown("suite\t\nprogrm\tx.exe\nend\n");
    EXPECT_THROW((void)ParseTestList(unknown), std::runtime_error);
}

TEST(GoogleTestTest, ListingsGiveTheNamesCTestGives) {
    // A suite stands at the left margin and ends with a dot, and its cases are indented beneath
    // it; what follows a # is GoogleTest's remark and belongs to neither name. The first line is
    // the program's own banner, which must not be taken for a suite.
    const std::string listing = "Running main() from gtest_main.cc\r\n"
                                "FormTest.\r\n"
                                "  ScreenHasTheExpectedResolution\r\n"
                                "  DISABLED_Later\r\n"
                                "Resolutions/FormDpiChangeTest.\r\n"
                                "  LaysItselfOut/96PixelsPerInch  # GetParam() = 96 pixels\r\n"
                                "Typed/0.  # TypeParam = int\r\n"
                                "  Works\r\n";
    // The first string is the name reported, the second what --gtest_filter needs. They differ in
    // two cases: DISABLED_ is dropped from the name but kept in the filter, and the type index
    // moves, so Typed/0. with Works gives Typed.Works<0> but is still run as Typed/0.Works.
    const std::vector<ListedTest> expected = {
        {"FormTest.ScreenHasTheExpectedResolution", "FormTest.ScreenHasTheExpectedResolution"},
        {"FormTest.Later", "FormTest.DISABLED_Later"},
        {"Resolutions/FormDpiChangeTest.LaysItselfOut/96PixelsPerInch",
         "Resolutions/FormDpiChangeTest.LaysItselfOut/96PixelsPerInch"},
        {"Typed.Works<0>", "Typed/0.Works"},
    };
    EXPECT_EQ(ListedTests(listing), expected);
}

TEST(GoogleTestTest, FiltersMatchAsGoogleTestsDo) {
    // A pattern must cover the whole name, and its dot is an ordinary character. So A.* fails on
    // AB.C, where the dot meets B, and A.? fails on A.BC, where one character is left over. One
    // matching pattern between the colons is enough, and an empty filter matches nothing.
    const struct {
        const char* patterns;
        const char* name;
        bool matches;
    } cases[] = {
        {"*", "A.B", true},
        {"A.*", "A.B", true},
        {"A.*", "AB.C", false},
        {"X.*:A.?", "A.B", true},
        {"X.*:A.?", "A.BC", false},
        {"ProgramTest.CreateOnDesktop*:ProgramTest.OpenDirectly*", "ProgramTest.OpenDirectlyX",
         true},
        {"", "A.B", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesFilter(c.patterns, c.name), c.matches) << c.patterns << " " << c.name;
    }
}

TEST(GoogleTestTest, XmlTextGoesThereAndBack) {
    const std::string text = "a < b && c > \"d\"\n";
    EXPECT_EQ(XmlUnescaped(XmlEscaped(text)), text);
    // The round trip above holds only for characters XML can carry: a newline survives, but the
    // bell is replaced by a question mark and cannot be restored.
    EXPECT_EQ(XmlEscaped("bell\a"), "bell?") << "no control characters in XML 1.0";
    // Unescaping must handle each entity once. Turning &amp; into & first and then looking for
    // &lt; in the outcome would wrongly give a bare <.
    EXPECT_EQ(XmlUnescaped("&amp;lt;"), "&lt;") << "an escaped entity stays one";

    // The skipped element comes before the failure, so a search that took the first message
    // attribute in the text, whatever its element, would give the wrong one. The failure's message
    // also holds a newline as a numeric reference, &#x0A;, which has to be decoded like the named
    // entities.
    const std::string xml = "<testcase name=\"X\">\n"
                            "  <skipped message=\"no &quot;link&quot;\"/>\n"
                            "  <failure message=\"Value of: a&#x0A;  Actual: 1\" type=\"\">\n";
    EXPECT_EQ(MessageIn(xml, "failure"), "Value of: a\n  Actual: 1");
    EXPECT_EQ(MessageIn(xml, "skipped"), "no \"link\"");
    // An element that is absent gives an empty string, not an error.
    EXPECT_EQ(MessageIn(xml, "error"), "");
}

// An entry with just the settings the verdicts depend on. The rest stays at its default, notably
// the timeout of 60 seconds, which the judging test below deliberately does not use as its limit.
Entry SuiteWith(std::string prefix, std::set<std::string> locks) {
    Entry entry;
    entry.suite = true;
    entry.program = L"program_tests.exe";
    entry.prefix = std::move(prefix);
    entry.locks = std::move(locks);
    entry.failure = "(err|warn):heap";
    return entry;
}

TEST(VerdictTest, TestsThatMayNotRunHereAreSkippedWithTheirKind) {
    // One entry for each kind of need. changer and windows differ only in the lock
    // shell_folders_key, so a different outcome for them on the same machine comes from that lock.
    const Entry ownPrefix = SuiteWith("zh_CN", {});
    const Entry changer = SuiteWith("", {"shell_folders_key", "desktop"});
    const Entry windows = SuiteWith("", {"desktop"});
    const Entry plain = SuiteWith("", {});
    // The values are throwAway, then interactiveDesktop.
    const Here ordinary{false, true};
    const Here throwAway{true, true};
    const Here service{true, false}; // no desktop a user sees
    // A Windows that is thrown away lifts the bar on changing the user's folders, but not the need
    // for a Wine prefix or for a desktop: changer runs on throwAway, yet is skipped on service for
    // want of a desktop. The desktop lock alone is no reason to skip on an ordinary machine.
    const struct {
        const Entry* entry;
        const char* filter;
        Here here;
        SkipKind skip;
    } cases[] = {
        {&ownPrefix, "A.B", throwAway, SkipKind::OwnPrefix},
        {&changer, "A.B", ordinary, SkipKind::UserFolders},
        {&changer, "A.B", throwAway, SkipKind::None},
        {&changer, "A.B", service, SkipKind::NoDesktop},
        {&windows, "A.B", service, SkipKind::NoDesktop},
        {&plain, "A.B", service, SkipKind::None},
        {&windows, "A.DISABLED_B", throwAway, SkipKind::Disabled},
        {&windows, "A.B", ordinary, SkipKind::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::optional<Result> skipped =
            SkippedBeforeItRuns(c.filter, c.filter, *c.entry, c.here);
        // No result means the test may run, which the table writes as SkipKind::None, so one
        // column covers both answers.
        EXPECT_EQ(skipped ? skipped->skip : SkipKind::None, c.skip);
        if (skipped) {
            EXPECT_EQ(skipped->verdict, Verdict::Skipped);
            EXPECT_FALSE(skipped->reason.empty());
        }
    }
}

// An outcome made by hand, so that the judging can be tested without starting a process. The
// defaults describe a program that ended by itself and left nothing behind.
child::Outcome Ran(DWORD exitCode, std::string output, bool timedOut = false,
                   std::size_t leftRunning = 0) {
    child::Outcome outcome;
    outcome.ran = true;
    outcome.timedOut = timedOut;
    outcome.leftRunning = leftRunning;
    outcome.exitCode = exitCode;
    outcome.output = std::move(output);
    return outcome;
}

// A program that never started has no exit code to judge; the error takes the place of its output,
// and Judge is expected to hand it on as the reason.
child::Outcome NotStarted(std::string why) {
    child::Outcome outcome;
    outcome.output = std::move(why);
    return outcome;
}

TEST(VerdictTest, ARunIsJudgedByCTestsRules) {
    // Its failure pattern is (err|warn):heap, which the output err:heap:x in the table matches.
    const Entry entry = SuiteWith("", {});
    const std::string failureXml = "<failure message=\"Expected: 1\"/>";
    const std::string skippedXml = "<skipped message=\"not on Wine\"/>";
    // The property comes after the skipped element, as a test that records one leaves it. It is
    // what separates NoForeground from ByTheTest; the message is only the text shown.
    const std::string noForegroundXml = "<skipped message=\"kept from the front\">"
                                        "</skipped>\n      <properties>\n        <property "
                                        "name=\"tavrimo_skip\" value=\"no-foreground\"/>";
    // An exit code of 0 is not enough to pass: processes left running or output matching the
    // failure pattern still fail the test, and a skip also exits with 0. Where a run failed, the
    // reason is the most telling one at hand: the time limit before the exit code, and the XML's
    // message before the exit code, which is used alone when a crash left no XML.
    const struct {
        const char* what;
        child::Outcome outcome;
        std::string xml;
        Verdict verdict;
        SkipKind skip;
        std::string reason;
    } cases[] = {
        {"did not start", NotStarted("cannot start x.exe: error 2"), "", Verdict::Failed,
         SkipKind::None, "cannot start x.exe: error 2"},
        {"timed out", Ran(1, "", true), "", Verdict::Failed, SkipKind::None,
         "timed out after 180 s"},
        {"left processes running", Ran(0, "[  PASSED  ] 1 test.", false, 2), "", Verdict::Failed,
         SkipKind::None, "left 2 processes running, which the runner ended"},
        {"reported a heap fault but exited 0", Ran(0, "err:heap:x"), "", Verdict::Failed,
         SkipKind::None, "its output reports (err|warn):heap"},
        {"failed a check", Ran(1, ""), failureXml, Verdict::Failed, SkipKind::None, "Expected: 1"},
        {"crashed", Ran(0xC0000409, ""), "", Verdict::Failed, SkipKind::None,
         "exit code 0xC0000409 STATUS_STACK_BUFFER_OVERRUN"},
        {"skipped itself", Ran(0, "[  SKIPPED ] A.B"), skippedXml, Verdict::Skipped,
         SkipKind::ByTheTest, "not on Wine"},
        {"kept from the front", Ran(0, "[  SKIPPED ] A.B"), noForegroundXml, Verdict::Skipped,
         SkipKind::NoForeground, "kept from the front"},
        {"passed", Ran(0, "[  PASSED  ] 1 test."), "", Verdict::Passed, SkipKind::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit passed is 180, while the entry's own timeout is 60. The expected "timed out
        // after 180 s" therefore proves that the reason quotes the limit in force, which may have
        // been scaled for a slow machine.
        const Result result = Judge("A.B", entry, c.outcome, c.xml, 180);
        EXPECT_EQ(result.verdict, c.verdict);
        EXPECT_EQ(result.skip, c.skip);
        EXPECT_EQ(result.reason, c.reason);
    }
}

TEST(ReportTest, SummaryAndJUnitSayWhatTheRunCameTo) {
    // Two failures and two skips of different kinds, with one pass. The texts contain <, > and &
    // to test the escaping, and the last failure has no output, to test an empty element. The
    // seconds stay 0, which gives the 0.0 s in the summary.
    std::vector<Result> results(5);
    results[0] = {"A.Passes", Verdict::Passed};
    results[1] = {"A.Fails", Verdict::Failed, SkipKind::None, "Expected: <1>", "output & more"};
    results[2] = {"B.Changes", Verdict::Skipped, SkipKind::UserFolders, "changes them"};
    results[3] = {"zh_CN.B.Twin", Verdict::Skipped, SkipKind::OwnPrefix, "own prefix"};
    results[4] = {"C.SaysNothing", Verdict::Failed, SkipKind::None, "exit code 3", ""};
    const Tally tally = TallyOf(results, true);
    EXPECT_FALSE(tally.AllPassed());
    const std::vector<std::string> summary = SummaryLines(results, tally);
    EXPECT_EQ(summary.front(), "Summary: 1 passed, 2 failed, 2 skipped in 0.0 s");
    EXPECT_NE(std::find(summary.begin(), summary.end(), "  FAILED: A.Fails"), summary.end());
    EXPECT_EQ(summary.back(), "VERDICT: FAILED");
    // rfind from position 0 can match only at the start, so this checks how the line begins and
    // leaves its wording free. The fixed index means that a new line earlier in the summary moves
    // this one.
    EXPECT_EQ(summary[3].rfind("PARTIAL RUN: 1 tests", 0), 0u) << summary[3];

    const std::string junit = JUnit(results, "Tavrimo win64", {{"Windows", "10.0 <build>"}});
    // Fragments are looked for, not the whole document, so timings and layout can change freely.
    // The class name is everything before the last dot: zh_CN.B.Twin becomes zh_CN.B and Twin, so
    // a suite's prefix stays with the class.
    for (const char* expected :
         {"tests=\"5\" failures=\"2\" skipped=\"2\"",
          "<property name=\"Windows\" value=\"10.0 &lt;build&gt;\"/>",
          "<testcase classname=\"A\" name=\"Fails\"",
          "<failure message=\"Expected: &lt;1&gt;\">output &amp; more</failure>",
          "<skipped type=\"user-folders\" message=\"changes them\"/>",
          "<testcase classname=\"zh_CN.B\" name=\"Twin\"",
          "<skipped type=\"own-prefix\" message=\"own prefix\"/>",
          "<failure message=\"exit code 3\"></failure>"}) {
        EXPECT_NE(junit.find(expected), std::string::npos) << expected << " in\n" << junit;
    }
    // A skipped test does not spoil a run, but a change to the user's state does, even when every
    // test passed.
    EXPECT_TRUE(TallyOf({results[0], results[2]}, true).AllPassed());
    EXPECT_FALSE(TallyOf({results[0]}, false).AllPassed()) << "the user's state changed";
}

// GoogleTest opens its XML file through the ANSI code page: a path with characters outside it
// reaches it in a form the code page holds, or not at all.
TEST(GoogleTestTest, TheXmlPathIsOneGoogleTestCanOpen) {
    // Written with escapes, so the path does not depend on the encoding in which the compiler
    // reads the source.
    const fs::path chineseKit = L"C:\\\u6D4B\u8BD5\\kit"; // 测试
    // The code page is given, so the outcomes do not depend on the language of the machine. A
    // relative path helps because it leaves out the common folders: from the kit's programs folder
    // the file is ..\results\xml\A.xml, with the Chinese part gone. Between drives there is no
    // relative path, so the path itself must fit: code page 936 holds those characters, 1252 does
    // not.
    const struct {
        const char* what;
        fs::path file;
        fs::path workingFolder;
        UINT codePage;
        std::optional<std::wstring> form;
    } cases[] = {
        {"beside the programs", L"C:\\kit\\results\\xml\\A.xml", L"C:\\kit\\programs", 1252,
         L"..\\results\\xml\\A.xml"},
        {"a kit in a Chinese folder, on an English Windows", chineseKit / L"results\\xml\\A.xml",
         chineseKit / L"programs", 1252, L"..\\results\\xml\\A.xml"},
        {"on another drive", L"D:\\results\\A.xml", L"C:\\kit\\programs", 1252,
         L"D:\\results\\A.xml"},
        {"a Chinese folder elsewhere, on a Chinese Windows", L"D:\\\u7ED3\u679C\\A.xml",
         L"C:\\kit\\programs", 936, L"D:\\\u7ED3\u679C\\A.xml"},
        // Its folder does not exist, so it has no short form either.
        {"a Chinese folder elsewhere, on an English Windows", L"D:\\\u7ED3\u679C\\A.xml",
         L"C:\\kit\\programs", 1252, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathForGoogleTest(c.file, c.workingFolder, c.codePage), c.form) << c.what;
    }
}

// A folder of the test's own in the temporary folder, with files in it as a user leaves them.
class ResultsFolderTest : public ::testing::Test {
protected:
    // The process id in the name keeps test programs that run at the same time apart. The folder
    // is removed first because ids are used again, and a process that was ended may have left one
    // behind.
    void SetUp() override {
        root = fs::temp_directory_path() /
               (L"tavrimo-results-test-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a file that is still held open cannot
        // fail a test that has already passed.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Writes past ResultsFolder, so the file is not on its list and counts as somebody else's. The
    // stream is a temporary, closed at the end of its statement, so the text is on disk before the
    // next step looks.
    static void Put(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // A file that is missing or cannot be opened reads as empty text, so comparing with the
    // expected contents also proves that it exists.
    static std::string Text(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // What an earlier run left in the folder.
    static void WriteARun(ResultsFolder& folder) {
        folder.Write(L"summary.txt", "the run's summary");
        folder.Write(L"logs\\A.B.log", "its log");
        // The XML goes the way of a file that another program writes: Reserve puts it on the list
        // and makes its folder, and only then is it written, here by the test in GoogleTest's
        // place.
        std::ofstream(folder.Reserve(L"xml\\A.B.xml"), std::ios::binary) << "GoogleTest's XML";
    }

    fs::path root;
};

TEST_F(ResultsFolderTest, TheUsersOwnFilesStayAsTheyAreAndTheResultsGoBeneath) {
    // Chosen to collide with what a run writes: the same summary.txt, and other files in the same
    // logs and xml folders.
    const std::pair<const wchar_t*, std::string> users[] = {
        {L"logs\\notes.txt", "the user's notes"},
        {L"xml\\mine.xml", "<the user's/>"},
        {L"summary.txt", "the user's summary"},
    };
    for (const auto& [file, text] : users) {
        Put(root / file, text);
    }
    // The first run has to make a folder beneath; the second finds it there, filled by the first,
    // and must recognise it as the runner's own instead of making yet another.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        ResultsFolder folder = ResultsFolder::Take(root);
        EXPECT_FALSE(folder.AsAsked());
        EXPECT_EQ(folder.Path(), root / ResultsFolder::OwnFolder)
            << "the folder of its own, made once and taken again";
        EXPECT_FALSE(fs::exists(folder.Path() / L"summary.txt"))
            << "the run before was not cleared";
        WriteARun(folder);
        EXPECT_EQ(Text(folder.Path() / L"summary.txt"), "the run's summary");
        for (const auto& [file, text] : users) {
            EXPECT_EQ(Text(root / file), text) << Utf8(file);
        }
    }
}

TEST_F(ResultsFolderTest, ANewRunClearsWhatTheRunsBeforeWroteAndNothingElse) {
    const fs::path asked = root / L"results";
    for (const bool made : {true, false}) { // a new folder, and an empty one of the user's
        SCOPED_TRACE(made ? "a new folder" : "an empty folder");
        // The second round must not start from what the first one left.
        fs::remove_all(asked);
        if (!made) {
            fs::create_directories(asked);
        }
        ResultsFolder first = ResultsFolder::Take(asked);
        EXPECT_TRUE(first.AsAsked());
        WriteARun(first);

        // Taken while first still exists: what makes the folder the runner's own is the mark on
        // disk, not an object in memory, so a run that was killed is recognised just the same.
        ResultsFolder second = ResultsFolder::Take(asked);
        EXPECT_TRUE(second.AsAsked());
        // The folders logs and xml must go too, not only the files in them.
        for (const wchar_t* left : {L"summary.txt", L"logs", L"xml"}) {
            EXPECT_FALSE(fs::exists(asked / left)) << Utf8(left) << " of the run before is left";
        }
        EXPECT_TRUE(fs::exists(asked / ResultsFolder::Mark));
        // Gives the folder a run's files again, for the part after the loop, where they must
        // survive.
        WriteARun(second);
    }
    // A file of the user's among the runner's: the folder is no longer the runner's alone.
    Put(asked / L"logs\\notes.txt", "the user's notes");
    // One file that is not on the list is enough to lose the folder: the new run goes beneath it
    // and clears nothing, not even the files that are listed.
    const ResultsFolder third = ResultsFolder::Take(asked);
    EXPECT_EQ(third.Path(), asked / ResultsFolder::OwnFolder);
    EXPECT_EQ(Text(asked / L"logs\\notes.txt"), "the user's notes");
    EXPECT_EQ(Text(asked / L"summary.txt"), "the run's summary") << "a file of the runner's own "
                                                                    "in a folder it no longer owns";
}

// The summary and JUnit XML are written again after each test: each write leaves the file whole,
// and a run ended in the middle of one leaves nothing the next run does not clear.
TEST_F(ResultsFolderTest, AFileWrittenAgainIsWholeAndAnEndedWriteIsCleared) {
    const fs::path asked = root / L"results";
    {
        ResultsFolder folder = ResultsFolder::Take(asked);
        folder.Write(L"junit.xml", "after the first test");
        folder.Write(L"junit.xml", "after the second");
        EXPECT_EQ(Text(asked / L"junit.xml"), "after the second");
        // Counts what lies directly in the folder. Two entries mean that neither write left its
        // temporary file behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(asked), fs::directory_iterator()), 2)
            << "more than the mark and junit.xml";
        // What a run ended while writing leaves: the text on its way, beside the file.
        Put(asked / L"junit.xml.partial", "after the thi");
    }
    // Were the partial file taken for the user's, the results would go to a folder beneath from
    // now on, and AsAsked would be false.
    const ResultsFolder next = ResultsFolder::Take(asked);
    EXPECT_TRUE(next.AsAsked()) << "the folder is still the runner's own";
    EXPECT_FALSE(fs::exists(asked / L"junit.xml.partial"));
    EXPECT_FALSE(fs::exists(asked / L"junit.xml"));
}

TEST(MachineTest, Windows11IsNamedByItsBuild) {
    // Two things decide: the name must say Windows 10, and the build must be at least 22000, which
    // itself counts as Windows 11. Only the number changes and the edition stays. Names of other
    // products come back as they are.
    EXPECT_EQ(WindowsName("Windows 10 Pro", 22631), "Windows 11 Pro");
    EXPECT_EQ(WindowsName("Windows 10 Enterprise", 22000), "Windows 11 Enterprise");
    EXPECT_EQ(WindowsName("Windows 10 Pro", 19045), "Windows 10 Pro");
    EXPECT_EQ(WindowsName("Windows Server 2022 Datacenter", 20348),
              "Windows Server 2022 Datacenter");
    EXPECT_EQ(WindowsName("Windows 7 Ultimate", 7601), "Windows 7 Ultimate");
}

} // namespace
} // namespace runner
