#!/usr/bin/env python3
"""Checks the issue forms (.github/ISSUE_TEMPLATE/*.yml) against what GitHub requires of a form
("Syntax for issue forms", "Syntax for GitHub's form schema"): a name, a description and a body
of elements, each of a known type; every element but markdown with a label and a unique id; a
dropdown with options, none twice; and a form for a problem that asks what the README promises a
report asks for. GitHub refuses a form that breaks these, and then offers no form at all.
Exits 0 when they hold, and names each break.

    check_issue_forms.py [ROOT]     the checkout's root; the one this file is in by default
"""
import glob
import os
import sys

import yaml

TYPES = {"markdown", "input", "textarea", "dropdown", "checkboxes"}
# What a report of a problem asks, by the elements' ids.
PROBLEM = {"windows", "bits", "button", "box", "zip"}


def check(path):
    problems = []
    with open(path, encoding="utf-8") as f:
        form = yaml.safe_load(f)
    if not isinstance(form, dict):
        return ["%s: not a mapping" % path]
    for key in ("name", "description", "body"):
        if not form.get(key):
            problems.append("%s: no %s" % (path, key))
    ids = []
    for number, element in enumerate(form.get("body") or [], 1):
        where = "%s: element %d" % (path, number)
        kind = element.get("type")
        attributes = element.get("attributes") or {}
        if kind not in TYPES:
            problems.append("%s: type %r" % (where, kind))
            continue
        if kind == "markdown":
            if not attributes.get("value"):
                problems.append("%s: markdown without a value" % where)
            continue
        if not attributes.get("label"):
            problems.append("%s: no label" % where)
        if not element.get("id"):
            problems.append("%s: no id" % where)
        ids.append(element.get("id"))
        if kind == "dropdown":
            options = attributes.get("options") or []
            if not all(isinstance(option, str) for option in options):
                problems.append("%s: an option that is not text (quote one with a colon)" % where)
            elif not options or len(set(options)) != len(options):
                problems.append("%s: options missing or given twice" % where)
    if len(set(ids)) != len(ids):
        problems.append("%s: an id given twice" % path)
    if os.path.basename(path) == "problem.yml" and not PROBLEM <= set(ids):
        problems.append("%s: asks nothing of %s" % (path, sorted(PROBLEM - set(ids))))
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    forms = sorted(p for p in glob.glob(os.path.join(root, ".github", "ISSUE_TEMPLATE", "*.yml"))
                   if os.path.basename(p) != "config.yml")
    problems = [p for form in forms for p in check(form)]
    if not forms:
        problems.append("no issue forms")
    for problem in problems:
        print(problem)
    print("%d issue forms, %s" % (len(forms), "%d problems" % len(problems) if problems
                                  else "each as GitHub takes it"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
