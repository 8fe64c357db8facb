"""Checks the release zip the build made: one folder named with the version and the
architecture, holding the program as built, the guides in Chinese and English, the licence and the
third-party notices as Notepad reads them, in name order, each dated by the commit, with fixed
attributes; and the SBOM beside it, which names each of its files by its SHA-256 and each
component the notices name.

It restates how cmake/make_release.py writes the zip, on purpose: an independent reading of the
format, which a fault in the maker cannot pass by sharing it. Keep the two apart."""
import hashlib
import json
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
    notices = name + "/THIRD-PARTY-NOTICES.txt"
    names = archive.namelist()
    check(names == [name + "/"] + sorted(list(expected) + [notices]), "zip holds %s" % names)
    for entry, data in expected.items():
        check(archive.read(entry) == data, entry + " differs")
    check(b"MIT License" in archive.read(name + "/LICENSE.txt"), "the licence is not MIT")
    check("上帝模式".encode("utf-8") in archive.read(name + "/Guide-zh.txt"),
          "the Chinese guide does not name the folder")

    # The code the static runtime puts into the program, and the licence texts that go with it:
    # the GCC runtime's refers to the GPL, which must be there in full.
    text = archive.read(notices)
    check(text.startswith(b"\xef\xbb\xbf") and b"\r\n" in text and b"\n" not in
          text.replace(b"\r\n", b""), "the notices are not Notepad's text")
    text = text.decode("utf-8-sig")
    components = ["mingw-w64-crt", "winpthreads", "libstdc++", "libgcc"]
    for component in components:
        check("\r\n%s " % component in text, "the notices do not name " + component)
    for licence in ("License: ZPL-2.1", "GCC RUNTIME LIBRARY EXCEPTION",
                    "GNU GENERAL PUBLIC LICENSE\r\n                       Version 3"):
        check(licence in text, "the notices lack " + licence)

    with open(path + ".cdx.json", encoding="utf-8") as f:
        bom = json.load(f)
    check(bom.get("bomFormat") == "CycloneDX", "the SBOM is not CycloneDX")
    hashed = {c["name"]: [h["content"] for h in c["hashes"] if h["alg"] == "SHA-256"]
              for c in bom["components"] if c["type"] == "file"}
    files = {n: [hashlib.sha256(archive.read(n)).hexdigest()] for n in names
             if not n.endswith("/")}
    check(hashed == files, "the SBOM names %s, not the zip's files %s" % (hashed, files))
    libraries = sorted(c["name"] for c in bom["components"] if c["type"] == "library")
    check(libraries == sorted(components), "the SBOM names the components %s" % libraries)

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
