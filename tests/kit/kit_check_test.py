#!/usr/bin/env python3
"""The judge's rules (kit_check.py judge) on a table of runs, as the runner's junit.xml gives
them: facts, and tests as (name, verdict, kind, message)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit_check  # noqa: E402

ALLOWED = "the runner may bring the tests' programs to it"
REFUSED = "refused to the runner's session (error 5)"
PASSED = ("A.Passes", "passed", "", "")
TWIN = ("zh_CN.A.Passes", "skipped", "own-prefix", "own prefix")
KEYS = ("P.AltF4", "skipped", "no-foreground", "another window was in front")
READ = "read: a program that declares no awareness is unaware"
AWARE = "ProgramTest.IsAwareOfEachMonitorsPixelsPerInch"


class JudgeTest(unittest.TestCase):
    def test_runs(self):
        table = [
            ("a whole run, its twins skipped", {}, [PASSED, TWIN], "PASSED"),
            ("a test failed", {}, [PASSED, ("A.Fails", "failed", "", "")], "FAILED: 1 failed"),
            ("ended before its end", {"Run": "under way: 1 of 9 tests have results"}, [PASSED],
             "FAILED: the run did not come to its end (under way"),
            ("said nothing of its end", {"Run": None}, [PASSED], "FAILED: the run did not come"),
            ("nothing passed", {}, [TWIN], "FAILED: no test passed"),
            ("stopped", {}, [PASSED, ("B.C", "skipped", "not-run", "")],
             "FAILED: 1 skipped as not-run"),
            ("no desktop", {}, [PASSED, ("F.Window", "skipped", "no-desktop", "")],
             "FAILED: 1 skipped as no-desktop"),
            ("keys not pressed where the runner had the front", {}, [PASSED, KEYS],
             "FAILED: 1 skipped as no-foreground"),
            ("keys not pressed where the session refuses the front", {"Foreground": REFUSED},
             [PASSED, KEYS], "PASSED, but the key tests were not shown (1 skipped): the "
                             "foreground was " + REFUSED),
            ("no desktop where the session refuses the front", {"Foreground": REFUSED},
             [PASSED, ("F.Window", "skipped", "no-desktop", "")],
             "FAILED: 1 skipped as no-desktop"),
            ("the awareness test skipped where manifests are read", {"Manifests": READ},
             [PASSED, (AWARE, "skipped", "by-the-test", "does not read manifests")],
             "FAILED: %s skipped where the runner found Manifests: %s" % (AWARE, READ)),
            ("the awareness test run where manifests are read", {"Manifests": READ},
             [PASSED, (AWARE, "passed", "", "")], "PASSED"),
            ("the awareness test skipped where they are not", {"Manifests": "not read: taken as"},
             [PASSED, (AWARE, "skipped", "by-the-test", "does not read manifests")], "PASSED"),
        ]
        for what, facts, cases, verdict in table:
            with self.subTest(what):
                properties = {"Foreground": ALLOWED, "Run": "finished"}
                properties.update(facts)
                properties = {k: v for k, v in properties.items() if v is not None}
                self.assertTrue(kit_check.judged(properties, cases).startswith(verdict),
                                kit_check.judged(properties, cases))


if __name__ == "__main__":
    unittest.main()
