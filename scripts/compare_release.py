#!/usr/bin/env python3
"""Compares a release zip with the one rebuilt from the source, for verify-release.sh.

Every file but the program must be the same, with the same name, order, date and attributes.
The program must be the same, or, if it is signed, the same once exactly what Authenticode
added is taken away again (osslsigncode remove-signature drops the certificate table, its
data-directory entry and its alignment padding, and restores the checksum). Then the zip itself
must be byte for byte the rebuilt zip with the release's program in it. Prints who signed the
program and, given a CA file, whether the signature verifies against it.

    compare_release.py RELEASE.zip REBUILT.zip [CA_FILE]

Exits 0 when the release is the source's, 1 with what differs when it is not.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))
import make_release  # noqa: E402

PROGRAM = "Tavrimo.exe"
SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]


def is_signed(program):
    return pefile.PE(data=program, fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY].Size > 0


def where(program, offset):
    """The part of a program file an offset falls in, for a reader."""
    pe = pefile.PE(data=program, fast_load=True)
    checksum = pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
    if checksum <= offset < checksum + 4:
        return "the PE checksum"
    for section in pe.sections:
        start = section.PointerToRawData
        if start <= offset < start + section.SizeOfRawData:
            return "section " + section.Name.rstrip(b"\0").decode()
    return "the headers" if offset < pe.OPTIONAL_HEADER.SizeOfHeaders else "the end of the file"


def differing_offsets(a, b, most=3):
    """The offsets of the first few bytes that differ, one per run of differing bytes."""
    found = []
    for offset, (x, y) in enumerate(zip(a, b)):
        if x != y and (not found or offset > found[-1] + 16):
            found.append(offset)
            if len(found) == most:
                return found
    if len(a) != len(b) and len(found) < most:
        found.append(min(len(a), len(b)))
    return found


def osslsigncode(*arguments):
    return subprocess.run(["osslsigncode", *arguments], capture_output=True, text=True)


def compare_program(release, rebuilt, folder):
    """What differs between the release's program and the rebuilt one, or None."""
    if release == rebuilt:
        return None
    unsigned, unsigning = release, ""
    if is_signed(release):
        signed_path = os.path.join(folder, "signed.exe")
        unsigned_path = os.path.join(folder, "unsigned.exe")
        with open(signed_path, "wb") as f:
            f.write(release)
        removal = osslsigncode("remove-signature", "-in", signed_path, "-out", unsigned_path)
        if removal.returncode != 0:
            return "has a signature that cannot be removed: " + removal.stdout + removal.stderr
        with open(unsigned_path, "rb") as f:
            unsigned, unsigning = f.read(), " once unsigned"
        if unsigned == rebuilt:
            return None
    places = ", ".join("byte %d (%s)" % (offset, where(unsigned, offset))
                       for offset in differing_offsets(unsigned, rebuilt))
    return ("differs from the rebuilt program%s at %s; %d bytes against %d"
            % (unsigning, places, len(unsigned), len(rebuilt)))


def report_signature(program, folder, ca_file):
    """Prints the signer; returns False when a CA file was given and the signature fails it."""
    path = os.path.join(folder, "program.exe")
    with open(path, "wb") as f:
        f.write(program)
    arguments = ["verify", "-in", path] + (["-CAfile", ca_file] if ca_file else [])
    result = osslsigncode(*arguments)
    lines = result.stdout.splitlines()
    signer = "not shown: the signature does not match the program's bytes"
    if "Signer's certificate:" in lines:
        after = lines[lines.index("Signer's certificate:"):]
        signer = next((l.split(":", 1)[1].strip() for l in after if "Subject:" in l), signer)
    print("  signed by: " + signer)
    if not ca_file:
        print("  signature: not checked against a CA (give --ca FILE)")
        return True
    verified = result.returncode == 0
    print("  signature: %s against %s" % ("verifies" if verified else "DOES NOT VERIFY", ca_file))
    if not verified:
        print("    " + "\n    ".join((result.stdout + result.stderr).strip().splitlines()[-3:]))
    return verified


def main():
    release_path, rebuilt_path = sys.argv[1:3]
    ca_file = sys.argv[3] if len(sys.argv) > 3 else None
    print(os.path.basename(release_path) + ":")
    differences = []
    with zipfile.ZipFile(release_path) as release, zipfile.ZipFile(rebuilt_path) as rebuilt, \
            tempfile.TemporaryDirectory() as folder:
        names, expected = release.namelist(), rebuilt.namelist()
        differences += ["missing: " + n for n in expected if n not in names]
        differences += ["not in the source's release: " + n for n in names if n not in expected]
        if not differences and names != expected:
            differences.append("entries in another order: %s" % names)
        program = None
        for name in (n for n in expected if n in names):
            ours, theirs = release.getinfo(name), rebuilt.getinfo(name)
            for field in ("date_time", "create_system", "external_attr", "compress_type"):
                if getattr(ours, field) != getattr(theirs, field):
                    differences.append("%s: %s %s, rebuilt %s" % (name, field, getattr(ours, field),
                                                                  getattr(theirs, field)))
            if name.endswith("/" + PROGRAM):
                program = release.read(name)
                difference = compare_program(program, rebuilt.read(name), folder)
                if difference:
                    differences.append(name + " " + difference)
            elif release.read(name) != rebuilt.read(name):
                differences.append(name + " differs from the source's")
        if program is None:
            differences.append("no " + PROGRAM)
        elif not differences:
            # The zip itself, beyond its files: what the rebuilt one is with this program in it.
            remade = os.path.join(folder, "remade.zip")
            make_release.write(remade, make_release.replaced(rebuilt_path, PROGRAM, program))
            with open(remade, "rb") as a, open(release_path, "rb") as b:
                if a.read() != b.read():
                    differences.append("the zip's own bytes (not its files) differ from the "
                                       "rebuilt zip's")
        signature_ok = True
        if program is not None and is_signed(program):
            signature_ok = report_signature(program, folder, ca_file)
        elif program is not None:
            print("  not signed")
    for difference in differences:
        print("  DIFFERS: " + difference)
    if differences:
        print("  NOT the release of this source")
        return 1
    print("  equal to the source's release" +
          (", once the signature is removed" if program is not None and is_signed(program) else ""))
    return 0 if signature_ok else 1


if __name__ == "__main__":
    sys.exit(main())
