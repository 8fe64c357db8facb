#!/usr/bin/env python3
"""The checks kit_test.sh makes of a kit's runs, from what the runner writes as data (junit.xml,
list.tsv) and CTest's own list of the build's tests (ctest --show-only=json-v1). Each exits 0
when it holds and says what differs when it does not.

    kit_check.py count CTEST.json                       prints how many tests the kit has of them
    kit_check.py runs-every-test CTEST.json JUNIT.xml   every test CTest runs for the build ran and
                                                        passed (or skipped itself), and the twins
                                                        in a prefix of their own were skipped as such
    kit_check.py lists-every-test CTEST.json LIST.tsv   the same, from the runner's --list
    kit_check.py skips-the-changers CTEST.json JUNIT.xml  the tests that take the Shell Folders
                                                        key's lock were skipped as changing the
                                                        user's folders, and none other was
    kit_check.py xml-of-every-test JUNIT.xml XMLDIR     every test that ran has its GoogleTest XML
                                                        in XMLDIR
    kit_check.py failed JUNIT.xml NAME...               exactly these tests failed
    kit_check.py passed JUNIT.xml LIST.tsv PATTERNS     the tests of the list to run that match
                                                        the filter's PATTERNS ran, and passed
    kit_check.py sandbox-configuration WSB KIT NAME     the sandbox's configuration maps the kit
                                                        read-only, its results writable, with
                                                        networking off, and runs the kit
    kit_check.py time-limit CTEST.json TESTS.txt WORKFLOW
                                                        the workflow's job time limit is longer than
                                                        the limits of the tests the kit runs and of
                                                        its programs' listings add up to, with
                                                        room for the job's other steps
    kit_check.py judge JUNIT.xml                        the Windows workflow's verdict on a run:
                                                        it came to its end, nothing failed, and no
                                                        test that makes windows or presses keys
                                                        was skipped for want of a desktop or the
                                                        front (unless the run's session refused
                                                        the runner the foreground); every skip is
                                                        listed by kind in the job's summary, the
                                                        file GITHUB_STEP_SUMMARY names (or on
                                                        standard output)
    kit_check.py names-the-skips JUNIT.xml SUMMARY.md   the judge's summary names every test
                                                        skipped, with its kind
    kit_check.py shown CTEST-JUNIT.xml JUNIT.xml         where the runner's probes found what a
                                                        test skips without (JUNIT.xml, of this
                                                        Windows), CTest's run (ctest
                                                        --output-junit) did not skip the test
"""
import fnmatch
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def ctest_tests(path):
    """{name: (in a prefix of its own, takes the Shell Folders key's lock, its time limit in
    seconds)} for the tests CTest runs through Wine (wine-run, or in the test machine
    wine-batch): those of the Windows test programs, which the kit holds."""
    tests = {}
    for test in json.load(open(path))["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if (not test.get("command") or not test["command"][0].endswith(("wine-run", "wine-batch"))
                or "batch" in properties.get("LABELS", [])):
            continue  # the file checks and the test bed's own, the machine's runs of a suite
        environment = properties.get("ENVIRONMENT", [])
        locks = properties.get("RESOURCE_LOCK", [])
        tests[test["name"]] = (any(v.startswith("TAVRIMO_PREFIX=") for v in environment),
                               "shell_folders_key" in locks, float(properties.get("TIMEOUT", 0)))
    return tests


def junit_run(path):
    """The run's facts {name: value}, and its tests as (name, verdict, kind, message): passed,
    failed, or skipped with the kind the runner gives."""
    root = ElementTree.parse(path).getroot()
    cases = []
    for case in root.iter("testcase"):
        name = case.get("classname") + "." + case.get("name")
        failure, skipped = case.find("failure"), case.find("skipped")
        if failure is not None:
            cases.append((name, "failed", "", failure.get("message", "")))
        elif skipped is not None:
            cases.append((name, "skipped", skipped.get("type"), skipped.get("message", "")))
        else:
            cases.append((name, "passed", "", ""))
    return {p.get("name"): p.get("value") for p in root.iter("property")}, cases


def junit_results(path):
    """{name: (verdict, kind)}"""
    return {name: (verdict, kind) for name, verdict, kind, _ in junit_run(path)[1]}


def same(what, expected, found):
    expected, found = set(expected), set(found)
    if expected == found:
        return True
    print("%s differ:" % what)
    for name in sorted(expected - found):
        print("  missing: " + name)
    for name in sorted(found - expected):
        print("  not expected: " + name)
    return False


def runs_every_test(ctest, junit):
    tests, results = ctest_tests(ctest), junit_results(junit)
    if not tests:
        print("CTest has no tests of the kit's programs")
        return False
    ran = [n for n, (verdict, kind) in results.items()
           if verdict == "passed" or kind == "by-the-test"]
    own_prefix = [n for n, (verdict, kind) in results.items() if kind == "own-prefix"]
    failed = [n for n, (verdict, _) in results.items() if verdict == "failed"]
    return all([same("the tests CTest has and the runner's", tests, results),
                same("the tests that ran", [n for n, t in tests.items() if not t[0]], ran),
                same("the twins skipped for a prefix of their own",
                     [n for n, t in tests.items() if t[0]], own_prefix),
                same("the tests that failed", [], failed)])


def lists_every_test(ctest, listing):
    tests = ctest_tests(ctest)
    listed = dict(line.rstrip("\n").split("\t") for line in open(listing, encoding="utf-8"))
    return all([same("the tests CTest has and the runner lists", tests, listed),
                same("the tests it would run", [n for n, t in tests.items() if not t[0]],
                     [n for n, kind in listed.items() if kind == "run"]),
                same("the twins it would skip for a prefix of their own",
                     [n for n, t in tests.items() if t[0]],
                     [n for n, kind in listed.items() if kind == "own-prefix"])])


def skips_the_changers(ctest, junit):
    tests, results = ctest_tests(ctest), junit_results(junit)
    return same("the tests skipped as changing the user's folders",
                [n for n, t in tests.items() if t[1] and not t[0]],
                [n for n, (_, kind) in results.items() if kind == "user-folders"])


def xml_of_every_test(junit, folder):
    """The runner names a test's XML after the test, with what a file name may not hold as _."""
    ran = [n for n, (verdict, kind) in junit_results(junit).items()
           if verdict != "skipped" or kind == "by-the-test"]
    paths = {n: os.path.join(folder, re.sub(r'[\\/:*?"<>| ]', "_", n) + ".xml") for n in ran}
    missing = [n for n, path in paths.items()
               if not os.path.isfile(path) or not os.path.getsize(path)]
    for name in missing:
        print("no XML: " + name)
    return bool(ran) and not missing


def failed(junit, *names):
    return same("the tests that failed", names,
                [n for n, (verdict, _) in junit_results(junit).items() if verdict == "failed"])


def passed(junit, listing, patterns):
    """The tests the list has to run whose names match the filter's patterns ran, and passed."""
    listed = dict(line.rstrip("\n").split("\t") for line in open(listing, encoding="utf-8"))
    names = [n for n, kind in listed.items()
             if kind == "run" and any(fnmatch.fnmatchcase(n, p) for p in patterns.split(":"))]
    results = junit_results(junit)
    return all([same("the tests that ran", names,
                     [n for n, (verdict, kind) in results.items()
                      if verdict == "passed" or kind == "by-the-test"]),
                same("the tests that failed, or were skipped but for a prefix of their own", [],
                     [n for n, (verdict, kind) in results.items()
                      if verdict == "failed" or kind not in ("", "by-the-test", "own-prefix")])])


def sandbox_configuration(wsb, kit, name):
    root = ElementTree.parse(wsb).getroot()
    inside = "C:\\Users\\WDAGUtilityAccount\\Desktop\\"
    command = '"%s%s\\run_tests.exe" --results "%s%s-results"' % (inside, name, inside, name)
    found = [("root", root.tag), ("networking", root.findtext("Networking")),
             ("folders", [(f.findtext("HostFolder"), f.findtext("ReadOnly"))
                          for f in root.iter("MappedFolder")]),
             ("command", root.findtext("LogonCommand/Command"))]
    expected = [("root", "Configuration"), ("networking", "Disable"),
                ("folders", [(kit, "true"), (kit + "-results", "false")]), ("command", command)]
    for (what, value), (_, wanted) in zip(found, expected):
        if value != wanted:
            print("%s: %r, not %r" % (what, value, wanted))
    return found == expected


# What each kind of skip means (tests/kit/Runner.h), as the job's summary says it.
SKIP_KINDS = {
    "no-desktop": "makes windows, and the session has no desktop a user sees",
    "no-foreground": "presses keys, and Windows kept the program from the front",
    "user-folders": "changes the user's folders: runs only in Windows Sandbox or with --disposable",
    "own-prefix": "runs in a Wine prefix of the build's own; its twin runs in this Windows",
    "by-the-test": "the test skipped itself, and says why",
    "disabled": "disabled",
    "not-run": "the run was stopped before it",
}
# The runner's facts (JUnit properties) that the judge reads, and how their values start.
FOREGROUND_REFUSED = "refused to the runner's session"
RUN_FINISHED = "finished"
# The tests that skip themselves where the platform lacks what they show, by the runner's fact of
# it and how its value starts where the runner's own probe found it there: then they must run.
SHOWN_WHERE = {"Manifests": ("read", ["ProgramTest.IsAwareOfEachMonitorsPixelsPerInch"])}


def unshown(properties, verdicts):
    """The tests of SHOWN_WHERE that were skipped where the runner found what they show, as
    (test, fact); verdicts is {name: verdict} of a run on that Windows."""
    return [(name, fact) for fact, (found, names) in SHOWN_WHERE.items()
            if properties.get(fact, "").startswith(found)
            for name in names if verdicts.get(name) == "skipped"]


def judged(properties, cases):
    """The verdict's line: PASSED, or FAILED with why."""
    skips = {}
    for name, verdict, kind, _ in cases:
        if verdict == "skipped":
            skips.setdefault(kind, []).append(name)
    refused = properties.get("Foreground", "").startswith(FOREGROUND_REFUSED)
    why = []
    if properties.get("Run") != RUN_FINISHED:
        why.append("the run did not come to its end (%s)" % properties.get("Run", "no word of it"))
    failed = [name for name, verdict, _, _ in cases if verdict == "failed"]
    if failed:
        why.append("%d failed: %s" % (len(failed), ", ".join(failed)))
    if not any(verdict == "passed" for _, verdict, _, _ in cases):
        why.append("no test passed")
    for kind in ("not-run", "no-desktop") + (() if refused else ("no-foreground",)):
        if kind in skips:
            why.append("%d skipped as %s (%s)" % (len(skips[kind]), kind, SKIP_KINDS[kind]))
    for name, fact in unshown(properties, {name: verdict for name, verdict, _, _ in cases}):
        why.append("%s skipped where the runner found %s: %s" % (name, fact, properties[fact]))
    if why:
        return "FAILED: " + "; ".join(why)
    if "no-foreground" in skips:
        return ("PASSED, but the key tests were not shown (%d skipped): the foreground was %s"
                % (len(skips["no-foreground"]), properties["Foreground"]))
    return "PASSED"


def judge(junit):
    """Passes a run that came to its end with nothing failed, and where every test that makes
    windows or presses keys ran. A session that refuses the runner the foreground is the image's
    own doing: its key tests are then not shown, and the summary's first line says so."""
    try:
        properties, cases = junit_run(junit)
        verdict = judged(properties, cases)
    except (OSError, ElementTree.ParseError) as error:
        properties, cases, verdict = {}, [], "FAILED: no results: %s" % error
    lines = ["## " + verdict, "",
             ", ".join("%d %s" % (sum(1 for _, v, _, _ in cases if v == result), result)
                       for result in ("passed", "failed", "skipped")), ""]
    lines += ["- %s: %s" % (name, value) for name, value in properties.items()] + [""]
    for kind in sorted({k for _, result, k, _ in cases if result == "skipped"}):
        skipped = [(name, message) for name, result, k, message in cases
                   if result == "skipped" and k == kind]
        lines += ["### Skipped as %s: %d" % (kind, len(skipped)), "",
                  "_%s_" % SKIP_KINDS.get(kind, "a kind the judge does not know"), ""]
        lines += ["- `%s`: %s" % (name, message.replace("\n", " ")) for name, message in skipped]
        lines.append("")
    text = "\n".join(lines) + "\n"
    if os.environ.get("GITHUB_STEP_SUMMARY"):
        with open(os.environ["GITHUB_STEP_SUMMARY"], "a", encoding="utf-8") as summary:
            summary.write(text)
    else:
        sys.stdout.write(text)
    print(verdict)
    return verdict.startswith("PASSED")


def names_the_skips(junit, summary):
    """Each skipped test is listed under the heading of its kind."""
    listed, kind = set(), None
    for line in open(summary, encoding="utf-8"):
        heading = re.match(r"### Skipped as (\S+): ", line)
        if heading:
            kind = heading.group(1)
        elif line.startswith("## "):
            kind = None
        elif kind and line.startswith("- `"):
            listed.add((line[3:line.index("`", 3)], kind))
    missing = [name for name, (verdict, kind) in junit_results(junit).items()
               if verdict == "skipped" and (name, kind) not in listed]
    for name in missing:
        print("not in the summary as skipped: " + name)
    return not missing


def time_limit(ctest, tests_txt, workflow):
    """Every test that the kit runs and every listing out of time still ends within the job."""
    seconds = sum(limit for own_prefix, _, limit in ctest_tests(ctest).values() if not own_prefix)
    seconds += sum(int(line.split("\t")[1]) for line in open(tests_txt, encoding="utf-8")
                   if line.startswith("listing\t"))
    # The rest of the job: the kit's download and unzipping, the shell's start, judging, uploads.
    room = 15 * 60
    limits = [int(m) for m in re.findall(r"^\s*timeout-minutes:\s*(\d+)\s*$",
                                         open(workflow, encoding="utf-8").read(), re.M)]
    print("the kit's limits add up to %.0f minutes, and %d for the rest; the job's: %s"
          % (seconds / 60, room / 60, limits))
    return len(limits) == 1 and limits[0] * 60 >= seconds + room


def shown(ctest_junit, junit):
    """CTest's run skipped none of the tests that must run where the runner found, on the same
    Windows, what they show."""
    properties, _ = junit_run(junit)
    verdicts = {}
    for case in ElementTree.parse(ctest_junit).getroot().iter("testcase"):
        verdicts[case.get("name")] = ("failed" if case.find("failure") is not None else
                                      "skipped" if case.find("skipped") is not None else "passed")
    return same("the tests skipped where the runner found what they show", [],
                [name for name, _ in unshown(properties, verdicts)])


def count(ctest):
    print(len(ctest_tests(ctest)))
    return True


CHECKS = {"count": count, "runs-every-test": runs_every_test, "lists-every-test": lists_every_test,
          "skips-the-changers": skips_the_changers, "xml-of-every-test": xml_of_every_test,
          "failed": failed, "passed": passed,
          "sandbox-configuration": sandbox_configuration, "time-limit": time_limit, "judge": judge,
          "names-the-skips": names_the_skips, "shown": shown}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in CHECKS:
        sys.exit(__doc__)
    sys.exit(0 if CHECKS[sys.argv[1]](*sys.argv[2:]) else 1)
