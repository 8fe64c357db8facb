#!/usr/bin/env python3
"""The package managers' manifests of a release, made from the release's own files, and checked
against them.

    manifests.py make --version V --tag T --repository OWNER/NAME --date YYYY-MM-DD DIST OUT
        writes into OUT:
        Tavrimo-V-winget.zip   the winget manifests as winget-pkgs lays them out,
                               manifests/t/Tavrimo/Tavrimo/V/: the version, the installer (both
                               programs, each a zip with the program in it, portable), the
                               default locale (en-US) and the zh-CN locale
        tavrimo.json           the Scoop manifest: both programs, a Start-menu shortcut,
                               checkver and autoupdate from the repository's latest release and
                               its SHA256SUMS

    manifests.py check --version V --tag T --repository OWNER/NAME [--scoop-schema FILE]
                       DIST WINGET SCOOP
        checks the manifests (WINGET: the zip, or a folder with manifests/ in it; SCOOP: the
        JSON file) against the winget schemas of this folder (manifest_schemas/) and, given,
        Scoop's schema; and against the release in DIST: each hash is the zip's line in
        SHA256SUMS, each path inside a zip is in it, each URL is the asset's on the tag's
        release, the version is V in every file, a zip installer has its nested installer.
        Prints each fault and exits 1 if there is one.

DIST is the folder scripts/release.sh fills: the zips and SHA256SUMS.
"""
import argparse
import datetime
import json
import os
import re
import sys
import zipfile

import yaml

IDENTIFIER = "Tavrimo.Tavrimo"
# The manifest schema version winget-pkgs recommends, and those it accepts: its
# doc/ValidationFailureGuide.md (label Manifest-Version-Deprecated) asks for 1.12.0 and takes
# 1.10.0; a newer schema that winget-cli has does not make winget-pkgs accept it.
MANIFEST_VERSION = "1.12.0"
ACCEPTED_VERSIONS = ("1.12.0", "1.10.0")
SCHEMA_URL = "https://aka.ms/winget-manifest.{kind}.{version}.schema.json"
SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "manifest_schemas")
# The programs a release holds: winget's and Scoop's name of the architecture, the zip's.
PROGRAMS = [("x86", "32bit", "win32"), ("x64", "64bit", "win64")]
COMMAND = "Tavrimo.exe"
AUTHOR = "The Tavrimo developers"
LICENSE = os.path.join(os.path.dirname(SCHEMAS), os.pardir, "LICENSE")


def copyright_line():
    """The LICENSE's copyright line, as the manifests give it."""
    with open(LICENSE, encoding="utf-8") as license:
        return next(line.strip() for line in license if line.startswith("Copyright"))


COPYRIGHT = copyright_line()

ENGLISH = {
    "ShortDescription": "Makes the God Mode folder: one view of nearly every Control Panel "
                        "setting.",
    "Description": "Tavrimo makes a folder named 上帝模式.{ED7BA470-8E54-465E-825C-99712043E01C} "
                   "on the desktop, or in the Templates folder and opens it, which Windows "
                   "Explorer shows as one view of nearly every Control Panel setting. It runs on "
                   "Windows 7 and later, needs no administrator rights, and writes nothing but "
                   "the folders it makes.",
    "Tags": ["god-mode", "control-panel", "settings", "portable"],
}
CHINESE = {
    "ShortDescription": "生成“上帝模式”文件夹：一个窗口里几乎所有的控制面板设置。",
    "Description": "Tavrimo 在桌面上生成名为 上帝模式.{ED7BA470-8E54-465E-825C-99712043E01C} "
                   "的文件夹，或在模板文件夹中生成并直接打开它；资源管理器把它显示为几乎所有"
                   "控制面板设置的一个视图。适用于 Windows 7 及以后的系统，不需要管理员权限，"
                   "除了它生成的文件夹以外不写入任何东西。",
    "Tags": ["上帝模式", "控制面板", "设置"],
}


def asset_url(repository, tag, name):
    return f"https://github.com/{repository}/releases/download/{tag}/{name}"


def zip_name(version, arch):
    return f"Tavrimo-{version}-{arch}.zip"


def sums_of(dist):
    """SHA256SUMS as {file name: lower-case hash}."""
    sums = {}
    with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as listing:
        for line in listing:
            digest, _, name = line.rstrip("\n").partition("  ")
            sums[name.lstrip("*")] = digest.lower()
    return sums


def winget_folder(version):
    return f"manifests/{IDENTIFIER[0].lower()}/{IDENTIFIER.replace('.', '/')}/{version}"


def winget_files(version, tag, repository, date, sums):
    """{file name: (ManifestType, content)} of the four winget manifests."""
    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}
    home = f"https://github.com/{repository}"
    installers = []
    for winget_arch, _, arch in PROGRAMS:
        name = zip_name(version, arch)
        installers.append({
            "Architecture": winget_arch,
            "InstallerUrl": asset_url(repository, tag, name),
            "InstallerSha256": sums[name].upper(),
            "NestedInstallerFiles": [{
                "RelativeFilePath": f"Tavrimo-{version}-{arch}\\{COMMAND}",
                "PortableCommandAlias": "tavrimo",
            }],
        })
    release_notes = f"{home}/releases/tag/{tag}"
    about = {
        "Publisher": "Tavrimo", "PublisherUrl": home, "PublisherSupportUrl": f"{home}/issues",
        "Author": AUTHOR, "PackageName": "Tavrimo", "PackageUrl": home,
        "License": "MIT", "LicenseUrl": f"{home}/blob/{tag}/LICENSE",
        "Copyright": COPYRIGHT, "CopyrightUrl": f"{home}/blob/{tag}/LICENSE",
    }
    return {
        f"{IDENTIFIER}.yaml": ("version", {**common, "DefaultLocale": "en-US"}),
        f"{IDENTIFIER}.installer.yaml": ("installer", {
            **common, "InstallerType": "zip", "NestedInstallerType": "portable",
            "ReleaseDate": date, "Installers": installers}),
        f"{IDENTIFIER}.locale.en-US.yaml": ("defaultLocale", {
            **common, "PackageLocale": "en-US", **about, **ENGLISH, "Moniker": "tavrimo",
            "ReleaseNotesUrl": release_notes}),
        f"{IDENTIFIER}.locale.zh-CN.yaml": ("locale", {
            **common, "PackageLocale": "zh-CN", **about, **CHINESE,
            "ReleaseNotesUrl": release_notes}),
    }


def winget_text(kind, content):
    body = dict(content, ManifestType=kind, ManifestVersion=MANIFEST_VERSION)
    return (f"# yaml-language-server: $schema="
            f"{SCHEMA_URL.format(kind=kind, version=MANIFEST_VERSION)}\n\n"
            + yaml.safe_dump(body, sort_keys=False, allow_unicode=True, width=1000))


def scoop_manifest(version, tag, repository, sums):
    home = f"https://github.com/{repository}"
    architecture, autoupdate = {}, {}
    for _, scoop_arch, arch in PROGRAMS:
        name = zip_name(version, arch)
        architecture[scoop_arch] = {"url": asset_url(repository, tag, name),
                                    "hash": sums[name], "extract_dir": f"Tavrimo-{version}-{arch}"}
        autoupdate[scoop_arch] = {
            "url": asset_url(repository, "v$version", f"Tavrimo-$version-{arch}.zip"),
            "extract_dir": f"Tavrimo-$version-{arch}"}
    return {
        "version": version,
        # One short English line, as Scoop's manifests have it; the Chinese is winget's zh-CN.
        "description": ENGLISH["ShortDescription"],
        "homepage": home,
        "license": "MIT",
        "architecture": architecture,
        # A window, which reads no command line: a Start-menu shortcut and no shim, as Scoop's
        # guide has it for such a program.
        "shortcuts": [[COMMAND, "Tavrimo"]],
        # The latest release, which a pre-release never is, and the sums it publishes.
        "checkver": {"github": home},
        "autoupdate": {"architecture": autoupdate,
                       "hash": {"url": asset_url(repository, "v$version", "SHA256SUMS")}},
    }


def make(args):
    sums = sums_of(args.dist)
    stamp = datetime.date.fromisoformat(args.date).timetuple()[:6]
    os.makedirs(args.out, exist_ok=True)
    winget = os.path.join(args.out, f"Tavrimo-{args.version}-winget.zip")
    folder = winget_folder(args.version)
    with zipfile.ZipFile(winget + ".part", "w") as archive:
        files = winget_files(args.version, args.tag, args.repository, args.date, sums)
        for name, (kind, content) in sorted(files.items()):
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, winget_text(kind, content).encode("utf-8"))
    os.replace(winget + ".part", winget)
    with open(os.path.join(args.out, "tavrimo.json"), "w", encoding="utf-8") as out:
        json.dump(scoop_manifest(args.version, args.tag, args.repository, sums), out,
                  ensure_ascii=False, indent=4)
        out.write("\n")


class TextDates(yaml.SafeLoader):
    """YAML as winget reads it: an unquoted date such as ReleaseDate: 2027-01-04 is a string."""


TextDates.yaml_implicit_resolvers = {
    first: [(tag, pattern) for tag, pattern in resolvers if tag != "tag:yaml.org,2002:timestamp"]
    for first, resolvers in yaml.SafeLoader.yaml_implicit_resolvers.items()
}


def read_winget(path, version):
    """{file name: text} of the version's manifests, from the zip or a folder."""
    folder = winget_folder(version)
    if os.path.isdir(path):
        here = os.path.join(path, folder)
        if not os.path.isdir(here):
            return {}
        texts = {}
        for name in sorted(os.listdir(here)):
            with open(os.path.join(here, name), encoding="utf-8") as file:
                texts[name] = file.read()
        return texts
    with zipfile.ZipFile(path) as archive:
        return {name[len(folder) + 1:]: archive.read(name).decode("utf-8")
                for name in archive.namelist() if name.startswith(folder + "/")}


def zip_entries(dist, name):
    with zipfile.ZipFile(os.path.join(dist, name)) as archive:
        return set(archive.namelist())


class Faults(list):
    def expect(self, true, fault):
        if not true:
            self.append(fault)


def schema_faults(schema, document, where, faults):
    import jsonschema
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker())
    for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
        place = "/".join(str(part) for part in error.path) or "(the whole)"
        faults.append(f"{where}: {place}: {error.message}")


def check_winget(args, sums, faults):
    texts = read_winget(args.winget, args.version)
    expected = {f"{IDENTIFIER}.yaml", f"{IDENTIFIER}.installer.yaml",
                f"{IDENTIFIER}.locale.en-US.yaml", f"{IDENTIFIER}.locale.zh-CN.yaml"}
    faults.expect(set(texts) == expected,
                  f"winget: {winget_folder(args.version)}/ holds {sorted(texts)}, "
                  f"not {sorted(expected)}")
    documents = {}
    for name, text in texts.items():
        try:
            document = yaml.load(text, Loader=TextDates)
        except yaml.YAMLError as error:
            faults.append(f"{name}: not YAML: {error}")
            continue
        if not isinstance(document, dict):
            faults.append(f"{name}: not a manifest")
            continue
        kind = document.get("ManifestType")
        documents[kind] = document
        url = SCHEMA_URL.format(kind=kind, version=MANIFEST_VERSION)
        header = f"# yaml-language-server: $schema={url}"
        faults.expect(text.splitlines()[0] == header, f"{name}: its first line is not {header}")
        schema = os.path.join(SCHEMAS, f"winget.{kind}.{MANIFEST_VERSION}.json")
        if not os.path.exists(schema):
            faults.append(f"{name}: no schema for ManifestType {kind!r}")
            continue
        with open(schema, encoding="utf-8") as file:
            schema_faults(json.load(file), document, name, faults)
        faults.expect(document.get("PackageIdentifier") == IDENTIFIER,
                      f"{name}: PackageIdentifier is not {IDENTIFIER}")
        faults.expect(document.get("PackageVersion") == args.version,
                      f"{name}: PackageVersion is not {args.version}")
        faults.expect(document.get("ManifestVersion") == MANIFEST_VERSION,
                      f"{name}: ManifestVersion is not {MANIFEST_VERSION}")
        faults.expect(document.get("ManifestVersion") in ACCEPTED_VERSIONS,
                      f"{name}: ManifestVersion {document.get('ManifestVersion')} is not one "
                      f"winget-pkgs accepts ({', '.join(ACCEPTED_VERSIONS)})")
    if "version" in documents and "defaultLocale" in documents:
        faults.expect(documents["version"].get("DefaultLocale")
                      == documents["defaultLocale"].get("PackageLocale"),
                      "winget: the version's DefaultLocale is not the default locale's")
    installer = documents.get("installer")
    if not installer:
        return
    architectures = {winget_arch: arch for winget_arch, _, arch in PROGRAMS}
    seen = [entry.get("Architecture") for entry in installer.get("Installers", [])]
    faults.expect(sorted(seen) == sorted(architectures),
                  f"installer: the installers are for {seen}, not one each for "
                  f"{sorted(architectures)}")
    for entry in installer.get("Installers", []):
        arch = architectures.get(entry.get("Architecture"))
        if not arch:
            continue
        where = f"installer: {entry['Architecture']}"
        name = zip_name(args.version, arch)
        url = asset_url(args.repository, args.tag, name)
        faults.expect(entry.get("InstallerUrl") == url, f"{where}: InstallerUrl is not {url}")
        digest = str(entry.get("InstallerSha256", "")).lower()
        faults.expect(digest == sums.get(name),
                      f"{where}: InstallerSha256 is not the line of SHA256SUMS for {name}")
        kind = entry.get("InstallerType", installer.get("InstallerType"))
        nested_kind = entry.get("NestedInstallerType", installer.get("NestedInstallerType"))
        nested = entry.get("NestedInstallerFiles", installer.get("NestedInstallerFiles")) or []
        faults.expect(kind == "zip", f"{where}: InstallerType is {kind!r}, not zip")
        if kind == "zip":
            faults.expect(nested_kind == "portable",
                          f"{where}: a zip installer with NestedInstallerType {nested_kind!r}")
            faults.expect(bool(nested), f"{where}: a zip installer with no NestedInstallerFiles")
        entries = zip_entries(args.dist, name) if name in sums else set()
        for file in nested:
            path = str(file.get("RelativeFilePath", "")).replace("\\", "/")
            faults.expect(path in entries, f"{where}: {name} has no {path}")
            faults.expect(bool(file.get("PortableCommandAlias")),
                          f"{where}: {path} has no PortableCommandAlias")


def substituted(value, version):
    if isinstance(value, dict):
        return {key: substituted(item, version) for key, item in value.items()}
    return value.replace("$version", version) if isinstance(value, str) else value


def check_scoop(args, sums, faults):
    try:
        with open(args.scoop, encoding="utf-8") as file:
            manifest = json.load(file)
    except (OSError, ValueError) as error:
        faults.append(f"scoop: {error}")
        return
    if args.scoop_schema:
        with open(args.scoop_schema, encoding="utf-8") as file:
            schema_faults(json.load(file), manifest, "tavrimo.json", faults)
    if not isinstance(manifest, dict):
        return
    home = f"https://github.com/{args.repository}"
    faults.expect(manifest.get("version") == args.version,
                  f"tavrimo.json: version is not {args.version}")
    command = manifest.get("bin")
    shortcuts = manifest.get("shortcuts") or []
    faults.expect(bool(shortcuts), "tavrimo.json: no Start-menu shortcut")
    faults.expect(manifest.get("checkver") == {"github": home},
                  f"tavrimo.json: checkver is not the latest release of {home}")
    update = manifest.get("autoupdate") or {}
    sums_url = asset_url(args.repository, "v$version", "SHA256SUMS")
    faults.expect(update.get("hash") == {"url": sums_url},
                  f"tavrimo.json: autoupdate's hash is not read from {sums_url}")
    architecture = manifest.get("architecture") or {}
    faults.expect(sorted(architecture) == sorted(a for _, a, _ in PROGRAMS),
                  f"tavrimo.json: architectures {sorted(architecture)}")
    for _, scoop_arch, arch in PROGRAMS:
        entry = architecture.get(scoop_arch) or {}
        where = f"tavrimo.json: {scoop_arch}"
        name = zip_name(args.version, arch)
        url = asset_url(args.repository, args.tag, name)
        faults.expect(entry.get("url") == url, f"{where}: url is not {url}")
        faults.expect(str(entry.get("hash", "")).lower() == sums.get(name),
                      f"{where}: hash is not the line of SHA256SUMS for {name}")
        entries = zip_entries(args.dist, name) if name in sums else set()
        faults.expect("extract_dir" in entry, f"{where}: no extract_dir")
        folder = entry.get("extract_dir", "")
        commands = [command] if isinstance(command, str) else command or []
        for path, what in [(c, "bin") for c in commands] + [(s[0], "shortcut") for s in shortcuts
                                                            if s]:
            inside = f"{folder}/{path}" if folder else str(path)
            faults.expect(inside in entries, f"{where}: {name} has no {inside} ({what})")
        # autoupdate, at this version, gives what the manifest has.
        later = substituted((update.get("architecture") or {}).get(scoop_arch) or {},
                            args.version)
        faults.expect(later == {"url": entry.get("url"), "extract_dir": folder},
                      f"{where}: autoupdate at {args.version} gives {later}, not this release")


def check(args):
    sums = sums_of(args.dist)
    faults = Faults()
    check_winget(args, sums, faults)
    check_scoop(args, sums, faults)
    for fault in faults:
        print(f"manifests: {fault}", file=sys.stderr)
    if faults:
        sys.exit(1)
    print(f"manifests: the winget and Scoop manifests of {args.tag} hold")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("make", "check"):
        command = commands.add_parser(name)
        command.add_argument("--version", required=True)
        command.add_argument("--tag", required=True)
        command.add_argument("--repository", required=True)
        command.add_argument("dist")
    commands.choices["make"].add_argument("--date", required=True)
    commands.choices["make"].add_argument("out")
    commands.choices["check"].add_argument("--scoop-schema")
    commands.choices["check"].add_argument("winget")
    commands.choices["check"].add_argument("scoop")
    args = parser.parse_args()
    if not re.fullmatch(r"[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+", args.repository):
        sys.exit(f"manifests.py: {args.repository!r} is no GitHub owner/name")
    if args.command == "make":
        make(args)
    else:
        check(args)


if __name__ == "__main__":
    main()
