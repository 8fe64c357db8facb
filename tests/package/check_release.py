"""Makes the release zip with CPack into a folder of its own and checks what is in it: one
folder named with the version and the architecture, holding the program as built, the README
with the picture it shows, and the licence."""
import os
import subprocess
import sys
import tempfile
import zipfile


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def main():
    cpack, build, exe, source, name = sys.argv[1:6]
    with tempfile.TemporaryDirectory() as output:
        subprocess.run([cpack, "--config", os.path.join(build, "CPackConfig.cmake"), "-B", output],
                       check=True, stdout=subprocess.DEVNULL)
        path = os.path.join(output, name + ".zip")
        check(os.path.exists(path), "no %s.zip in %s" % (name, os.listdir(output)))
        archive = zipfile.ZipFile(path)
        expected = {
            name + "/Tavrimo.exe": exe,
            name + "/README.md": os.path.join(source, "README.md"),
            name + "/LICENSE": os.path.join(source, "LICENSE"),
            name + "/docs/screenshot.png": os.path.join(source, "docs", "screenshot.png"),
        }
        files = [entry for entry in archive.namelist() if not entry.endswith("/")]
        check(sorted(files) == sorted(expected), "zip holds %s" % files)
        for entry, original in expected.items():
            check(archive.read(entry) == open(original, "rb").read(), entry + " differs")
        check(b"MIT License" in archive.read(name + "/LICENSE"), "the licence is not MIT")
    print("%s.zip: %s" % (name, ", ".join(sorted(expected))))


if __name__ == "__main__":
    main()
