"""The verdict of the file checks (check_exe.py, check_release.py): the first difference ends
the check, with a message that names it."""
import sys


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)
