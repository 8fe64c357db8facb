#!/usr/bin/env python3
"""Checks the project's Markdown documents, every one git knows: each relative link leads to a
file of the checkout (and a heading of it, for a link with #), and no line of prose is wider than
100 columns, a wide character (Chinese) counting two. Tables and code blocks are not prose. A
link from a document at the root may leave the repository for the pages GitHub serves beside
it, which GitHub resolves from the document's own page (/<owner>/<name>/blob/<branch>/README.md):
../../releases/latest, exactly two levels up. Exits 0 when both hold, and names each link and line
that does not.

    check_docs.py [ROOT]        the checkout's root; the one this file is in by default

tests/docs/check_docs_test.sh shows it refusing each.
"""
import os
import re
import subprocess
import sys
import unicodedata

LINK = re.compile(r"\]\(([^)\s]+)\)")
# Pages GitHub serves for a repository, reached from a document at its root by leaving it.
GITHUB_PAGES = re.compile(r"^\.\./\.\./(releases|issues|pulls|actions|wiki)(/|$)")


def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def anchor(heading):
    """The anchor GitHub gives a heading: lower case, punctuation gone, spaces as hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        return {anchor(m.group(1)) for m in re.finditer(r"^#+ (.+)$", f.read(), re.M)}


def check(root, document):
    problems = []
    in_code = False
    with open(os.path.join(root, document), encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith("```"):  # a fence, also inside a list item
            in_code = not in_code
            continue
        if in_code:
            continue
        if not line.startswith("|") and columns(line) > 100:
            problems.append("%s:%d: %d columns" % (document, number, columns(line)))
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue  # a web address
            path, _, fragment = target.partition("#")
            if path and GITHUB_PAGES.match(path) and os.path.dirname(document) == "":
                continue
            file = os.path.normpath(os.path.join(root, os.path.dirname(document), path)) \
                if path else os.path.join(root, document)
            if not os.path.commonpath([root, file]) == root or not os.path.exists(file):
                problems.append("%s:%d: %s leads nowhere" % (document, number, target))
            elif fragment and file.endswith(".md") and fragment not in anchors(file):
                problems.append("%s:%d: %s has no heading %s" % (document, number, path or
                                                                  document, fragment))
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    documents = subprocess.run(["git", "-C", root, "ls-files", "*.md"], check=True,
                               capture_output=True, text=True).stdout.split()
    problems = [p for document in documents for p in check(root, document)]
    for problem in problems:
        print(problem)
    print("%d documents, %s" % (len(documents), "%d problems" % len(problems) if problems
                                 else "every link leads somewhere and no prose is too wide"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
