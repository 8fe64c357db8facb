#!/usr/bin/env python3
"""Compares a release zip with the one rebuilt from the source, for verify-release.sh.

Every file but the program must be the same, with the same name, order, date and attributes.
The program must be the same, or, if it is signed, the same once exactly what Authenticode
added is taken away again (osslsigncode remove-signature drops the certificate table, its
data-directory entry and its alignment padding, and restores the checksum). Then the zip itself
must be byte for byte the rebuilt zip with the release's program in it.

A signed program must also be signed by the one certificate the release names, by its SHA-256
fingerprint, in a chain that verifies against the CA file given. Without both, a signed program
fails, unless only the contents are to be compared. Its time-stamp is shown: without one, the
signature is valid only until the signing certificate expires ("Time Stamping Authenticode
Signatures"); with --time-stamped a signature without a time-stamp that verifies fails. The
time-stamp's authority is checked against the system's certificates and the CA file given.

    compare_release.py RELEASE.zip REBUILT.zip [--ca CA_FILE] [--signer SHA256] [--time-stamped]
                       [--contents-only]

Prints each check, with whatever comes from the zip escaped, and exits 0 when all of them pass,
1 when one does not.
"""
import argparse
import os
import re
import ssl
import sys
import tempfile
import zipfile

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))
import make_release  # noqa: E402
from authenticode import (fingerprint, is_signed, osslsigncode, signature_of,  # noqa: E402
                          signer_of, time_stamp_of)

PROGRAM = "Tavrimo.exe"


def shown(text):
    """Text from a zip or a certificate as a terminal may safely print it: control and other
    unprintable characters as escapes, so that nothing can move the cursor or hide a line."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def where(program, offset):
    """The part of a program file an offset falls in, for a reader."""
    pe = pefile.PE(data=program, fast_load=True)
    checksum = pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
    if checksum <= offset < checksum + 4:
        return "the PE checksum"
    for section in pe.sections:
        start = section.PointerToRawData
        if start <= offset < start + section.SizeOfRawData:
            return "section " + shown(section.Name.rstrip(b"\0").decode("latin-1"))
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


def check_signature(program, folder, options):
    """Prints who signed the program and whether that is the signer the release names; returns
    whether the program passes."""
    subject, digest = signer_of(program, folder)
    print("  signed by: %s%s" % (shown(subject),
                                 " (SHA-256 %s)" % digest if digest else ""))
    if options.contents_only:
        print("  signature: NOT CHECKED (--contents-only): nobody's signature was checked, "
              "so this says nothing of who made the program")
        return True
    if not (options.ca and options.signer):
        print("  signature: REFUSED: who signed it was not checked. Give --ca CA_FILE and "
              "--signer SHA256_FINGERPRINT (published with the release, beside SHA256SUMS), or "
              "--contents-only to compare the contents alone")
        return False
    chained, output = signature_of(program, folder, options.ca,
                                   tsa_ca_file=time_stamp_authorities(folder, options.ca))
    if not chained:
        print("  signature: DOES NOT VERIFY against %s" % shown(options.ca))
        reasons = [l.strip() for l in output.splitlines() if re.search(r"error|mismatch", l, re.I)]
        for reason in reasons[:3]:
            print("    " + shown(reason))
        return False
    if not signature_of(program, folder, options.ca, options.signer)[0]:
        print("  signature: NOT BY THE SIGNER NAMED: the certificate that signed it is not %s"
              % options.signer)
        return False
    print("  signature: verifies against %s, by the signer named" % shown(options.ca))
    return check_time_stamp(output, options)


def time_stamp_authorities(folder, ca_file):
    """The certificates a time-stamp's authority may chain to: the system's, and the CA file's."""
    path = os.path.join(folder, "time-stamp-authorities.pem")
    with open(path, "w", encoding="utf-8") as out:
        for source in (ssl.get_default_verify_paths().cafile, ca_file):
            if source and os.path.exists(source):
                with open(source, encoding="utf-8") as certificates:
                    out.write(certificates.read() + "\n")
    return path


def check_time_stamp(output, options):
    """Prints the signature's time-stamp, from osslsigncode verify's output, and whether the
    signature outlives its certificate; returns whether the program passes (with --time-stamped,
    only with a time-stamp that verifies)."""
    time, verified = time_stamp_of(output)
    if time and verified:
        print("  time-stamp: %s, verified: the signature stays valid after the signing "
              "certificate expires" % shown(time))
        return True
    if time:
        print("  time-stamp: %s, DOES NOT VERIFY: the signature is valid only until the signing "
              "certificate expires" % shown(time))
    else:
        print("  time-stamp: none: the signature is valid only until the signing certificate "
              "expires")
    if options.time_stamped:
        print("  signature: REFUSED: a time-stamp was asked for (--time-stamped)")
        return False
    return True


def compare_contents(release_path, rebuilt_path, folder):
    """What differs between the release zip and the rebuilt one, and the release's program."""
    differences = []
    with zipfile.ZipFile(release_path) as release, zipfile.ZipFile(rebuilt_path) as rebuilt:
        names, expected = release.namelist(), rebuilt.namelist()
        differences += ["missing: " + shown(n) for n in expected if n not in names]
        differences += ["not in the source's release: " + shown(n)
                        for n in names if n not in expected]
        if not differences and names != expected:
            differences.append("entries in another order: %s" % ", ".join(map(shown, names)))
        program = None
        for name in (n for n in expected if n in names):
            ours, theirs = release.getinfo(name), rebuilt.getinfo(name)
            for field in ("date_time", "create_system", "external_attr", "compress_type"):
                if getattr(ours, field) != getattr(theirs, field):
                    differences.append("%s: %s %s, rebuilt %s" % (
                        shown(name), field, getattr(ours, field), getattr(theirs, field)))
            if name.endswith("/" + PROGRAM):
                program = release.read(name)
                difference = compare_program(program, rebuilt.read(name), folder)
                if difference:
                    differences.append(shown(name) + " " + difference)
            elif release.read(name) != rebuilt.read(name):
                differences.append(shown(name) + " differs from the source's")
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
    return differences, program


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("release")
    parser.add_argument("rebuilt")
    parser.add_argument("--ca")
    parser.add_argument("--signer", type=fingerprint)
    parser.add_argument("--time-stamped", action="store_true")
    parser.add_argument("--contents-only", action="store_true")
    options = parser.parse_args()

    print(shown(options.release) + ":")
    with tempfile.TemporaryDirectory() as folder:
        differences, program = compare_contents(options.release, options.rebuilt, folder)
        signed = program is not None and is_signed(program)
        for difference in differences:
            print("  DIFFERS: " + difference)
        if not differences:
            print("  contents: the same as the rebuilt release's" +
                  (", once the signature is removed" if signed else ""))
        passes = not differences
        if signed:
            passes = check_signature(program, folder, options) and passes
        elif program is not None:
            print("  not signed")
            if options.signer and not options.contents_only:
                print("  signature: MISSING: --signer names who must have signed it")
                passes = False
    return 0 if passes else 1


if __name__ == "__main__":
    sys.exit(main())
