#!/usr/bin/env python3
"""Takes the program out of a release zip or a test kit, changes it, and puts it back, for the
tests of what becomes of a changed program (signing_test.sh, kit_test.sh).

    program_zip.py extract ZIP OUT.exe           the zip's Tavrimo.exe
    program_zip.py replace ZIP PROGRAM OUT.zip   the same zip with PROGRAM as its Tavrimo.exe
    program_zip.py change-code IN OUT            one byte of the program's code changed
    program_zip.py corrupt-signature IN OUT      one byte of its signature's encrypted digest changed
    program_zip.py rename-value IN OUT OLD NEW   its one UTF-16 text OLD, with its NUL, made NEW (of
                                                 the same length): a registry value's name
"""
import os
import sys
import zipfile

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "cmake"), os.path.join(HERE, "..", "..", "scripts")]
import authenticode  # noqa: E402  the certificate table's entry
import make_release  # noqa: E402  the zip's own format

PROGRAM = "Tavrimo.exe"


def extract(archive, out):
    with zipfile.ZipFile(archive) as source:
        name = next(n for n in source.namelist() if n.rsplit("/", 1)[-1] == PROGRAM)
        with open(out, "wb") as f:
            f.write(source.read(name))


def replace(archive, program, out):
    with zipfile.ZipFile(archive) as source:
        name = next(n for n in source.namelist() if n.rsplit("/", 1)[-1] == PROGRAM)
    with open(program, "rb") as f:
        make_release.write(out, make_release.replaced(archive, name.split("/", 1)[-1], f.read()))


def changed(path, out, change):
    data = bytearray(open(path, "rb").read())
    change(data)
    with open(out, "wb") as f:
        f.write(data)


def change_code(data):
    text = next(s for s in pefile.PE(data=bytes(data)).sections if s.Name.startswith(b".text"))
    data[text.PointerToRawData + 0x100] ^= 0x01


def corrupt_signature(data):
    directory = pefile.PE(data=bytes(data), fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY
    table = directory[authenticode.SECURITY]
    data[table.VirtualAddress + table.Size - 100] ^= 0x01


def rename_value(old, new):
    old, new = (old + "\0").encode("utf-16-le"), (new + "\0").encode("utf-16-le")
    if len(old) != len(new):
        sys.exit("program_zip.py: %r and %r differ in length" % (old, new))

    def change(data):
        if data.count(old) != 1:
            sys.exit("program_zip.py: the program holds %r %d times" % (old, data.count(old)))
        at = data.find(old)
        data[at:at + len(old)] = new
    return change


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "extract" and len(arguments) == 2:
        extract(*arguments)
    elif command == "replace" and len(arguments) == 3:
        replace(*arguments)
    elif command == "change-code" and len(arguments) == 2:
        changed(*arguments, change_code)
    elif command == "corrupt-signature" and len(arguments) == 2:
        changed(*arguments, corrupt_signature)
    elif command == "rename-value" and len(arguments) == 4:
        changed(arguments[0], arguments[1], rename_value(*arguments[2:]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
