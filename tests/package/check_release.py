"""Checks the release zip the build made: one folder named with the version and the
architecture, holding the program as built, the guides in Chinese and English and the licence as
Notepad reads them, in name order, each dated by the commit, with fixed attributes.

It restates how cmake/make_release.py writes the zip, on purpose: an independent reading of the
format, which a fault in the maker cannot pass by sharing it. Keep the two apart."""
import os
import subprocess
import sys
import time
import zipfile

from check import check


def notepad_text(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8").replace("\r\n", "\n").replace("\n", "\r\n")
    return b"\xef\xbb\xbf" + text.encode("utf-8")


def commit_time(source):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], check=True,
                              capture_output=True, text=True).stdout)


def main():
    path, exe, source, name = sys.argv[1:5]
    archive = zipfile.ZipFile(path)
    with open(exe, "rb") as f:
        expected = {
            name + "/Tavrimo.exe": f.read(),
            name + "/Guide-zh.txt": notepad_text(os.path.join(source, "docs/guide/Guide-zh.txt")),
            name + "/Guide-en.txt": notepad_text(os.path.join(source, "docs/guide/Guide-en.txt")),
            name + "/LICENSE.txt": notepad_text(os.path.join(source, "LICENSE")),
        }
    names = archive.namelist()
    check(names == [name + "/"] + sorted(expected), "zip holds %s" % names)
    for entry, data in expected.items():
        check(archive.read(entry) == data, entry + " differs")
    check(b"MIT License" in archive.read(name + "/LICENSE.txt"), "the licence is not MIT")
    check("上帝模式".encode("utf-8") in archive.read(name + "/Guide-zh.txt"),
          "the Chinese guide does not name the folder")

    # Zip keeps times to two seconds.
    stamp = time.gmtime(commit_time(source) // 2 * 2)[:6]
    for info in archive.infolist():
        check(info.date_time == stamp,
              "%s is dated %s, not %s, the commit's time (a zip made before the last commit is "
              "remade by the next build)" % (info.filename, info.date_time, stamp))
        check(info.create_system == 0, info.filename + " has attributes of another system")
        check(info.external_attr == (0x10 if info.filename.endswith("/") else 0x20),
              "%s has attributes %#x" % (info.filename, info.external_attr))
    print("%s: %s" % (os.path.basename(path), ", ".join(names)))


if __name__ == "__main__":
    main()
