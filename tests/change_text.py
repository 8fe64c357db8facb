#!/usr/bin/env python3
"""Makes one change in a copy of a file, as the shell tests' tables of faults give it: the first
match of PATTERN (Python's re) becomes REPLACEMENT, in which \\n is a line end. Fails where the
pattern is not there, so that a case that changes nothing cannot pass for a refusal.

    change_text.py FILE PATTERN REPLACEMENT
"""
import re
import sys

path, pattern, replacement = sys.argv[1:]
with open(path, encoding="utf-8") as file:
    text = file.read()
changed = re.sub(pattern, replacement.replace("\\n", "\n"), text, count=1)
if changed == text:
    sys.exit(f"change_text.py: the pattern is not in {path}: {pattern}")
with open(path, "w", encoding="utf-8") as file:
    file.write(changed)
