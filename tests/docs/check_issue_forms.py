#!/usr/bin/env python3
"""Checks the issue forms (.github/ISSUE_TEMPLATE/*.yml) against what GitHub requires of a form
("Syntax for issue forms", "Syntax for GitHub's form schema"): a name, a description and a body
of elements, and no top-level key GitHub does not know; each element of a known type and no key
besides type, id, attributes and validations; every element but markdown with a label, no label
twice, and an id of letters, digits, - and _ alone, none twice; a dropdown with options, none
twice and none the reserved "None"; and a form for a problem that asks what the README promises
a report asks for. Then the chooser's config.yml ("Configuring issue templates for your
repository"): blank_issues_enabled a boolean, and each of contact_links with a name, an https URL
and an about, and nothing else. GitHub refuses a form or a configuration that breaks these, and
then offers no form at all. Exits 0 when they hold, and names each break.

    check_issue_forms.py [ROOT]     the checkout's root; the one this file is in by default

tests/docs/check_issue_forms_test.sh shows it refusing each break.
"""
import glob
import os
import re
import sys

import yaml

TYPES = {"markdown", "input", "textarea", "dropdown", "checkboxes"}
FORM_KEYS = {"name", "description", "body", "assignees", "labels", "title", "projects", "type"}
ELEMENT_KEYS = {"type", "id", "attributes", "validations"}
ID = re.compile(r"^[A-Za-z0-9_-]+$")
# What a report of a problem asks, by the elements' ids.
PROBLEM = {"windows", "bits", "button", "box", "zip"}


def check_element(where, element, problems):
    kind = element.get("type")
    attributes = element.get("attributes") or {}
    unknown = set(element) - ELEMENT_KEYS
    if unknown:
        problems.append("%s: keys GitHub does not know: %s" % (where, sorted(unknown)))
    if kind not in TYPES:
        problems.append("%s: type %r" % (where, kind))
        return None
    if kind == "markdown":
        if not attributes.get("value"):
            problems.append("%s: markdown without a value" % where)
        return None
    if not attributes.get("label"):
        problems.append("%s: no label" % where)
    identifier = element.get("id")
    if not identifier:
        problems.append("%s: no id" % where)
    elif not ID.match(str(identifier)):
        problems.append("%s: id %r has characters besides letters, digits, - and _"
                        % (where, identifier))
    if kind == "dropdown":
        options = attributes.get("options") or []
        if not all(isinstance(option, str) for option in options):
            problems.append("%s: an option that is not text (quote one with a colon)" % where)
        elif not options or len(set(options)) != len(options):
            problems.append("%s: options missing or given twice" % where)
        elif any(option.strip().lower() == "none" for option in options):
            problems.append("%s: the option None, which GitHub reserves" % where)
    return identifier, attributes.get("label")


def check(path):
    problems = []
    with open(path, encoding="utf-8") as f:
        form = yaml.safe_load(f)
    if not isinstance(form, dict):
        return ["%s: not a mapping" % path]
    for key in ("name", "description", "body"):
        if not form.get(key):
            problems.append("%s: no %s" % (path, key))
    unknown = set(form) - FORM_KEYS
    if unknown:
        problems.append("%s: keys GitHub does not know: %s" % (path, sorted(unknown)))
    ids, labels = [], []
    for number, element in enumerate(form.get("body") or [], 1):
        named = check_element("%s: element %d" % (path, number), element, problems)
        if named:
            ids.append(named[0])
            labels.append(named[1])
    if len(set(ids)) != len(ids):
        problems.append("%s: an id given twice" % path)
    if len(set(labels)) != len(labels):
        problems.append("%s: a label given twice" % path)
    if os.path.basename(path) == "problem.yml" and not PROBLEM <= set(ids):
        problems.append("%s: asks nothing of %s" % (path, sorted(PROBLEM - set(ids))))
    return problems


def check_config(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        config = yaml.safe_load(f)
    if not isinstance(config, dict):
        return ["%s: not a mapping" % path]
    problems = []
    unknown = set(config) - {"blank_issues_enabled", "contact_links"}
    if unknown:
        problems.append("%s: keys GitHub does not know: %s" % (path, sorted(unknown)))
    if "blank_issues_enabled" in config and not isinstance(config["blank_issues_enabled"], bool):
        problems.append("%s: blank_issues_enabled is not true or false" % path)
    for number, link in enumerate(config.get("contact_links") or [], 1):
        where = "%s: contact link %d" % (path, number)
        if not isinstance(link, dict) or set(link) != {"name", "url", "about"} or \
                not all(isinstance(link[key], str) and link[key] for key in link):
            problems.append("%s: not exactly a name, a url and an about" % where)
        elif not link["url"].startswith("https://"):
            problems.append("%s: url %r is not https" % (where, link["url"]))
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    folder = os.path.join(root, ".github", "ISSUE_TEMPLATE")
    forms = sorted(p for p in glob.glob(os.path.join(folder, "*.yml"))
                   if os.path.basename(p) != "config.yml")
    problems = [p for form in forms for p in check(form)]
    problems += check_config(os.path.join(folder, "config.yml"))
    if not forms:
        problems.append("no issue forms")
    for problem in problems:
        print(problem)
    print("%d issue forms, %s" % (len(forms), "%d problems" % len(problems) if problems
                                  else "each as GitHub takes it"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
