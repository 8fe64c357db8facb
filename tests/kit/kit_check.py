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
"""
import fnmatch
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def ctest_tests(path):
    """{name: (in a prefix of its own, takes the Shell Folders key's lock)} for the tests CTest
    runs through Wine (wine-run, or in the test machine wine-batch): those of the Windows test
    programs, which the kit holds."""
    tests = {}
    for test in json.load(open(path))["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if (not test.get("command") or not test["command"][0].endswith(("wine-run", "wine-batch"))
                or "batch" in properties.get("LABELS", [])):
            continue  # the file checks and the test bed's own, the machine's runs of a suite
        environment = properties.get("ENVIRONMENT", [])
        locks = properties.get("RESOURCE_LOCK", [])
        tests[test["name"]] = (any(v.startswith("TAVRIMO_PREFIX=") for v in environment),
                               "shell_folders_key" in locks)
    return tests


def junit_results(path):
    """{name: (verdict, kind)}: passed, failed, or skipped with the kind the runner gives."""
    results = {}
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = case.get("classname") + "." + case.get("name")
        failure, skipped = case.find("failure"), case.find("skipped")
        if failure is not None:
            results[name] = ("failed", "")
        elif skipped is not None:
            results[name] = ("skipped", skipped.get("type"))
        else:
            results[name] = ("passed", "")
    return results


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


def count(ctest):
    print(len(ctest_tests(ctest)))
    return True


CHECKS = {"count": count, "runs-every-test": runs_every_test, "lists-every-test": lists_every_test,
          "skips-the-changers": skips_the_changers, "xml-of-every-test": xml_of_every_test,
          "failed": failed, "passed": passed,
          "sandbox-configuration": sandbox_configuration}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in CHECKS:
        sys.exit(__doc__)
    sys.exit(0 if CHECKS[sys.argv[1]](*sys.argv[2:]) else 1)
