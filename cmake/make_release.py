#!/usr/bin/env python3
"""Makes a release zip whose bytes depend on nothing but its inputs: one folder, entries in name
order, every time stamp the time of the commit (SOURCE_DATE_EPOCH when set), fixed attributes.
Text files are written as Notepad on every Windows reads them: UTF-8 with a byte order mark
and CRLF line ends.

    make_release.py OUTPUT.zip FOLDER SOURCE_DIR [--file PATH=NAME]... [--text PATH=NAME]...
                    [--script PATH=NAME]...

NAME may name a subfolder (programs/unit_tests.exe). A script (a .cmd file) gets CRLF line ends
and no byte order mark, which cmd.exe would take for part of its first command.

The same zip with one file in place of another of its files, everything else as it was (a signed
program in place of the one built):

    make_release.py --replace INPUT.zip NAME PATH OUTPUT.zip
"""
import argparse
import os
import subprocess
import sys
import time
import zipfile


def source_date_epoch(source):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], check=True,
                             capture_output=True, text=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        sys.exit("make_release.py: no commit to date the release by; set SOURCE_DATE_EPOCH")


def as_notepad_text(data):
    text = data.decode("utf-8").replace("\r\n", "\n").replace("\n", "\r\n")
    return b"\xef\xbb\xbf" + text.encode("utf-8")


def as_batch_script(data):
    return data.decode("ascii").replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def entry(name, stamp, is_folder=False):
    info = zipfile.ZipInfo(name, date_time=stamp)
    info.create_system = 0  # MS-DOS attributes, which is what Windows reads
    info.external_attr = 0x10 if is_folder else 0x20  # directory, or archive
    info.compress_type = zipfile.ZIP_STORED if is_folder else zipfile.ZIP_DEFLATED
    return info


def write(output, entries):
    """Writes [(name, stamp, data or None for a folder)] in the order given, atomically."""
    temporary = output + ".part"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name, stamp, data in entries:
            if data is None:
                archive.writestr(entry(name, stamp, is_folder=True), b"")
            else:
                archive.writestr(entry(name, stamp), data, compresslevel=9)
    os.replace(temporary, output)


def replaced(archive, name, data):
    """The entries of a release zip with its file called name holding data instead."""
    entries = []
    with zipfile.ZipFile(archive) as source:
        for info in source.infolist():
            if info.is_dir():
                content = None
            elif info.filename.split("/", 1)[-1] == name:
                content = data
            else:
                content = source.read(info)
            entries.append((info.filename, info.date_time, content))
    if not any(n.split("/", 1)[-1] == name for n, _, _ in entries):
        sys.exit("make_release.py: %s holds no %s" % (archive, name))
    return entries


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--replace":
        archive, name, path, output = sys.argv[2:]
        with open(path, "rb") as f:
            write(output, replaced(archive, name, f.read()))
        return

    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("folder")
    parser.add_argument("source")
    parser.add_argument("--file", action="append", default=[])
    parser.add_argument("--text", action="append", default=[])
    parser.add_argument("--script", action="append", default=[])
    args = parser.parse_args()

    # Zip times are local times without a zone; the commit's UTC time is used as one, and the
    # format cannot go before 1980.
    stamp = time.gmtime(max(source_date_epoch(args.source), 315532800))[:6]
    contents = {}
    kinds = ([(p, None) for p in args.file] + [(p, as_notepad_text) for p in args.text] +
             [(p, as_batch_script) for p in args.script])
    for pair, convert in kinds:
        path, name = pair.rsplit("=", 1)
        with open(path, "rb") as f:
            data = f.read()
        contents[name] = convert(data) if convert else data
        # Every folder on the way has an entry of its own.
        parts = name.split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            contents["/".join(parts[:depth]) + "/"] = None

    write(args.output, [(args.folder + "/", stamp, None)] +
          [(args.folder + "/" + name, stamp, contents[name]) for name in sorted(contents)])


if __name__ == "__main__":
    main()
