#!/usr/bin/env python3
"""Whose code a zip carries, taken from the linker's maps of its programs: the notices that must
go with every copy, and a CycloneDX bill of materials that anyone can check against the zip.

    third_party.py scan --build-dir DIR --map MAP=NAME... --tool PATH...
                        --notices OUT.txt --components OUT.json
        reads the map of each program (NAME: its path in the zip) and writes the notices and the
        components for the SBOM; stops, naming it, at any archive or object that brings code
        and is in no component of the table below
    third_party.py sbom ZIP COMPONENTS.json SOURCE_DIR OUT.cdx.json
        the SBOM of a zip: its files with their SHA-256, and the components
    third_party.py check-sbom ZIP SBOM
        the SBOM names exactly the files of the zip, by their hashes

The program is linked statically: the runtime's archives put their code into it. An archive
member brings code when it puts a section into the program; a member of an import library
(libkernel32.a, ...) puts only the import table's .idata sections and a jump to them, and brings
none of anybody's code. Files of the build tree are the project's own, but for the archives of
the table (GoogleTest's, built from Debian's sources)."""
import argparse
import collections
import hashlib
import json
import os
import re
import subprocess
import sys
import textwrap
import time
import uuid
import zipfile
from urllib.parse import quote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_release import source_date_epoch  # noqa: E402

Component = collections.namedtuple("Component",
                                   "key name description licence files package common_licences",
                                   defaults=((),))

# Every archive or object outside the project that may bring code, by file name, and whose it is.
# The licence is the component's SPDX expression; its full text is the copyright file of the
# Debian package that holds the file (or, for a component built here from Debian's sources, the
# package named), with the texts it refers to in Debian's common licences.
COMPONENTS = (
    Component("mingw-w64-runtime", "mingw-w64-crt",
              "the mingw-w64 runtime: start-up code and the C library's additions to msvcrt.dll",
              "ZPL-2.1",
              ("crt1.o", "crt1u.o", "crt2.o", "crt2u.o", "dllcrt2.o", "libmingw32.a",
               "libmingwex.a", "libmoldname.a", "libmsvcrt.a"), None),
    Component("winpthreads", "winpthreads",
              "mingw-w64's POSIX threads, which the C++ runtime's threads and once-calls use",
              "MIT AND BSD-3-Clause", ("libpthread.a", "libwinpthread.a"), None),
    Component("libstdc++", "libstdc++", "GCC's C++ runtime: exceptions, strings, containers",
              "GPL-3.0-or-later WITH GCC-exception-3.1", ("libstdc++.a",), None, ("GPL-3",)),
    Component("libgcc", "libgcc", "GCC's support routines, unwinder and stack-protector support",
              "GPL-3.0-or-later WITH GCC-exception-3.1",
              ("crtbegin.o", "crtend.o", "libgcc.a", "libgcc_eh.a", "libssp.a",
               "libssp_nonshared.a"), None, ("GPL-3",)),
    Component("googletest", "googletest", "GoogleTest, the test programs' framework",
              "BSD-3-Clause",
              ("libgtest.a", "libgtest_main.a", "libgmock.a", "libgmock_main.a"), "googletest"),
)
BY_FILE = {name: c for c in COMPONENTS for name in c.files}

MAP_SECTION = re.compile(r"^ (\.\S+|COMMON)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*))?$")
MAP_CONTINUED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def fail(message):
    sys.exit("third_party.py: " + message)


def contributions(map_text):
    """{input file as the map names it: set of sections it puts into the program}. Only what the
    linker kept: the discarded sections come before the memory map."""
    _, _, kept = map_text.partition("\nLinker script and memory map\n")
    found = collections.defaultdict(set)
    pending = None
    for line in kept.splitlines():
        match = MAP_SECTION.match(line)
        if match and match.group(2) is None:
            pending = match.group(1)  # the rest of the entry is on the next line
            continue
        if match:
            section, size, source = match.group(1), match.group(3), match.group(4)
        else:
            continued = MAP_CONTINUED.match(line) if pending else None
            if not continued:
                pending = None
                continue
            section, size, source = pending, continued.group(2), continued.group(3)
        pending = None
        if int(size, 16) and not section.startswith(".debug"):
            found[source].add(section)
    return found


def code_bringers(map_text, build_dir):
    """The files outside the project that bring code: {path: [members]}. An import library's
    member brings none (it has .idata sections)."""
    bringers = collections.defaultdict(list)
    for source, sections in contributions(map_text).items():
        match = re.fullmatch(r"(.*)\((.*)\)", source)
        path, member = (match.group(1), match.group(2)) if match else (source, None)
        if any(s.startswith(".idata") for s in sections):
            continue
        absolute = os.path.normpath(os.path.join(build_dir, path))
        own = absolute.startswith(os.path.join(build_dir, "")) and \
            os.path.basename(path) not in BY_FILE
        if not own:
            bringers[absolute].append(member or os.path.basename(path))
    return bringers


def dpkg(*arguments):
    return subprocess.run(["dpkg-query", *arguments], check=True, capture_output=True,
                          text=True).stdout


def package_of(path):
    """The Debian package that installed a file."""
    try:
        return dpkg("-S", os.path.realpath(path)).split(":", 1)[0].strip()
    except subprocess.CalledProcessError:
        fail("%s comes from no Debian package" % path)


def distribution():
    """The purl namespace of the packages: debian, or the derivative the build runs on."""
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        return fields.get("ID", "debian").strip('"') or "debian"
    except OSError:
        return "debian"


def package_facts(package):
    name, version, architecture = dpkg("-W", "-f=${Package}\t${Version}\t${Architecture}",
                                       package).split("\t")
    return {"package": name, "version": version, "architecture": architecture,
            "purl": "pkg:deb/%s/%s@%s?arch=%s" % (distribution(), quote(name), quote(version),
                                                  architecture),
            "copyright": os.path.realpath("/usr/share/doc/%s/copyright" % name)}


def scan(args):
    build_dir = os.path.realpath(args.build_dir)
    linked = collections.OrderedDict()  # component key: {"files": [...], "package": facts}
    for pair in args.map:
        map_path, name = pair.rsplit("=", 1)
        with open(map_path, encoding="utf-8", errors="replace") as f:
            bringers = code_bringers(f.read(), build_dir)
        for path in sorted(bringers):
            component = BY_FILE.get(os.path.basename(path))
            if component is None:
                fail("%s brings code into %s (%s) and is in no component of the table in %s"
                     % (path, name, ", ".join(sorted(bringers[path])[:3]), __file__))
            package = component.package or package_of(path)
            entry = linked.setdefault(component.key, {"files": [], "package": package})
            if entry["package"] != package:
                fail("%s comes from %s and %s" % (component.name, entry["package"], package))
            if name not in entry["files"]:
                entry["files"].append(name)

    components = []
    for component in COMPONENTS:  # in the table's order, whatever the maps' order
        if component.key not in linked:
            continue
        facts = package_facts(linked[component.key]["package"])
        components.append({"key": component.key, "name": component.name,
                           "description": component.description, "licence": component.licence,
                           "files": sorted(linked[component.key]["files"]),
                           "common_licences": list(component.common_licences), **facts})
    tools = [package_facts(package_of(path)) for path in args.tool]
    with open(args.components, "w", encoding="utf-8") as f:
        json.dump({"components": components, "tools": tools}, f, indent=1, sort_keys=True)
        f.write("\n")
    with open(args.notices, "w", encoding="utf-8") as f:
        f.write(notices(components))


def notices(components):
    lines = ["Third-party notices", "",
             textwrap.fill("The programs in this folder are linked statically: besides their own "
                           "code, they carry code of the components below, each under its "
                           "licence, whose full text follows as Debian's package of it states it.",
                           width=78), ""]
    for c in components:
        lines += ["%s %s (Debian package %s)" % (c["name"], c["version"], c["package"]),
                  "    licence: %s" % c["licence"],
                  textwrap.fill(c["description"], width=78, initial_indent="    ",
                                subsequent_indent="    "),
                  textwrap.fill("in " + ", ".join(c["files"]), width=78, initial_indent="    ",
                                subsequent_indent="      ", break_on_hyphens=False), ""]
    texts = collections.OrderedDict()  # file: (heading, users)
    for c in components:
        texts.setdefault(c["copyright"], ("the copyright and licences of Debian's %s %s" % (
            c["package"], c["version"]), []))[1].append(c["name"])
        for common in c["common_licences"]:
            texts.setdefault("/usr/share/common-licenses/" + common, (
                "the text of %s, to which the above refers" % common, []))[1].append(c["name"])
    rule = "=" * 78
    for path, (heading, users) in texts.items():
        with open(path, encoding="utf-8") as f:
            text = f.read().rstrip("\n")
        lines += [rule, "%s: %s" % (", ".join(users), heading), rule, "", text, ""]
    return "\n".join(lines)


def zip_files(path):
    """{name in the zip: SHA-256} of every file of a zip."""
    with zipfile.ZipFile(path) as archive:
        return {info.filename: hashlib.sha256(archive.read(info)).hexdigest()
                for info in archive.infolist() if not info.is_dir()}


def sbom(args):
    with open(args.components, encoding="utf-8") as f:
        found = json.load(f)
    files = zip_files(args.zip)
    folder = next(iter(files)).split("/", 1)[0]
    version = re.fullmatch(r"Tavrimo-([0-9.]+)-(?:tests-)?win(?:32|64)", folder)
    if not version:
        fail("%s is not a release zip's folder" % folder)
    stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(source_date_epoch(args.source)))

    def licence(expression):
        if re.fullmatch(r"[A-Za-z0-9.+-]+", expression):
            return [{"license": {"id": expression}}]
        return [{"expression": expression}]

    file_components = [{"type": "file", "bom-ref": "file:" + name, "name": name,
                        "hashes": [{"alg": "SHA-256", "content": digest}]}
                       for name, digest in sorted(files.items())]
    libraries = [{"type": "library", "bom-ref": "component:" + c["key"], "name": c["name"],
                  "version": c["version"], "description": c["description"],
                  "purl": c["purl"], "licenses": licence(c["licence"]),
                  "properties": [{"name": "tavrimo:linked-statically-into",
                                  "value": folder + "/" + name} for name in c["files"]]}
                 for c in found["components"]]
    dependencies = [{"ref": "tavrimo", "dependsOn": [f["bom-ref"] for f in file_components]}]
    for f in file_components:
        name = f["name"].split("/", 1)[1]
        dependsOn = ["component:" + c["key"] for c in found["components"] if name in c["files"]]
        dependencies.append({"ref": f["bom-ref"], "dependsOn": dependsOn})
    dependencies += [{"ref": l["bom-ref"], "dependsOn": []} for l in libraries]
    bom = {
        "$schema": "http://cyclonedx.org/schema/bom-1.5.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        # The same zip gives the same number: a name-based UUID of its contents.
        "serialNumber": uuid.uuid5(uuid.NAMESPACE_URL, "tavrimo:" + json.dumps(
            sorted(files.items()))).urn,
        "version": 1,
        "metadata": {
            "timestamp": stamp,
            "tools": {"components": [
                {"type": "application", "name": t["package"], "version": t["version"],
                 "purl": t["purl"]} for t in found["tools"]]},
            "component": {"type": "application", "bom-ref": "tavrimo", "name": "Tavrimo",
                          "version": version.group(1), "licenses": licence("MIT"),
                          "description": folder},
        },
        "components": file_components + libraries,
        "dependencies": dependencies,
    }
    with open(args.output, "w", encoding="utf-8") as f:
        json.dump(bom, f, indent=1, ensure_ascii=False)
        f.write("\n")


def check_sbom(args):
    """Prints one line, indented as verify-release.sh's lines on a zip are; 0 if the SBOM names
    exactly the files of the zip, by their SHA-256."""
    files = zip_files(args.zip)
    try:
        with open(args.sbom, encoding="utf-8") as f:
            bom = json.load(f)
        named = {c["name"]: h["content"] for c in bom["components"] if c.get("type") == "file"
                 for h in c.get("hashes", []) if h.get("alg") == "SHA-256"}
    except (OSError, ValueError, KeyError, TypeError, AttributeError) as error:
        print("  SBOM: NONE TO READ: %s" % ascii(str(error)))
        return 1
    wrong = sorted(set(files) ^ set(named)) + sorted(
        n for n in set(files) & set(named) if files[n] != named[n])
    if wrong:
        print("  SBOM: DOES NOT NAME THE ZIP'S FILES AS THEY ARE: %s" % ", ".join(
            ascii(n) for n in wrong))
        return 1
    print("  SBOM: names the zip's %d files by their SHA-256" % len(files))
    return 0


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("scan")
    p.add_argument("--build-dir", required=True)
    p.add_argument("--map", action="append", default=[])
    p.add_argument("--tool", action="append", default=[])
    p.add_argument("--notices", required=True)
    p.add_argument("--components", required=True)
    p = commands.add_parser("sbom")
    p.add_argument("zip")
    p.add_argument("components")
    p.add_argument("source")
    p.add_argument("output")
    p = commands.add_parser("check-sbom")
    p.add_argument("zip")
    p.add_argument("sbom")
    args = parser.parse_args()
    if args.command == "scan":
        scan(args)
    elif args.command == "sbom":
        sbom(args)
    else:
        sys.exit(check_sbom(args))


if __name__ == "__main__":
    main()
