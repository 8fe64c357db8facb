#!/usr/bin/env python3
"""Authenticode signatures of programs, read with osslsigncode and openssl: whether a program is
signed, whether its signature verifies, and who signed it. For release.sh, which publishes the
signer's fingerprint, and compare_release.py, which checks a release against it.

    authenticode.py signer PROGRAM.exe    prints the SHA-256 fingerprint of its signer's certificate
    authenticode.py fingerprint TEXT      prints a fingerprint written as openssl prints it (with
                                          colons, any case, with or without its label) as
                                          osslsigncode and compare_release.py take it
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import pefile

SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]


def is_signed(program):
    return pefile.PE(data=program, fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY].Size > 0


def osslsigncode(*arguments):
    return subprocess.run(["osslsigncode", *arguments], capture_output=True, text=True)


def signature_of(program, folder, ca_file=None, signer=None, tsa_ca_file=None):
    """osslsigncode's verdict on the program's signature: (verified, its output). A time-stamp's
    authority is checked against tsa_ca_file, or else the system's certificates."""
    path = os.path.join(folder, "program.exe")
    with open(path, "wb") as f:
        f.write(program)
    arguments = ["verify", "-in", path]
    arguments += ["-CAfile", ca_file] if ca_file else []
    arguments += ["-TSA-CAfile", tsa_ca_file] if tsa_ca_file else []
    arguments += ["-require-leaf-hash", "sha256:" + signer] if signer else []
    result = osslsigncode(*arguments)
    return result.returncode == 0, result.stdout + result.stderr


def time_stamp_of(output):
    """The time-stamp of a signature, from osslsigncode verify's output: (its time, or None where
    it has none; whether the time-stamp authority's signature verified). osslsigncode 2.9 says
    "Timestamp time:", 2.5 "The signature is timestamped:"; both "Timestamp is not available"
    where there is none."""
    found = re.search(r"^\s*(?:Timestamp time|The signature is timestamped):\s*(.+?)\s*$",
                      output, re.M)
    verified = "Timestamp Server Signature verification: ok" in output
    return (found.group(1) if found else None), verified


def signer_of(program, folder):
    """The subject and SHA-256 fingerprint of the certificate that signed the program, as far as
    they can be read."""
    _, output = signature_of(program, folder)
    lines = output.splitlines()
    if "Signer's certificate:" not in lines:
        return "unreadable: the signature does not match the program's bytes", None
    after = lines[lines.index("Signer's certificate:"):]
    field = lambda name: next((l.split(":", 1)[1].strip() for l in after
                               if l.strip().startswith(name)), "")
    subject, serial = field("Subject"), field("Serial").upper()
    signature = os.path.join(folder, "signature.pem")
    extracted = osslsigncode("extract-signature", "-pem", "-in", os.path.join(folder, "program.exe"),
                             "-out", signature)
    if extracted.returncode != 0:
        return subject, None
    certificates = subprocess.run(["openssl", "pkcs7", "-print_certs", "-in", signature],
                                  capture_output=True, text=True).stdout
    for pem in re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----",
                          certificates, re.DOTALL):
        facts = subprocess.run(["openssl", "x509", "-noout", "-serial", "-fingerprint", "-sha256"],
                               input=pem, capture_output=True, text=True).stdout
        found = dict(line.split("=", 1) for line in facts.splitlines() if "=" in line)
        if found.get("serial", "").upper() == serial:
            return subject, found.get("sha256 Fingerprint", found.get("SHA256 Fingerprint"))
    return subject, None


def fingerprint(text):
    """A SHA-256 fingerprint as osslsigncode takes it: 64 hex digits, from the form openssl
    prints (with colons, any case, with or without its label)."""
    digits = re.sub(r"[\s:]", "", text.split("=", 1)[-1]).upper()
    if not re.fullmatch(r"[0-9A-F]{64}", digits):
        raise argparse.ArgumentTypeError("not a SHA-256 fingerprint: " + text)
    return digits


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("signer", "fingerprint"):
        sys.exit(__doc__)
    if sys.argv[1] == "fingerprint":
        try:
            print(fingerprint(sys.argv[2]))
        except argparse.ArgumentTypeError as error:
            sys.exit(str(error))
        return
    with open(sys.argv[2], "rb") as f:
        program = f.read()
    digest = None
    if is_signed(program):
        with tempfile.TemporaryDirectory() as folder:
            digest = signer_of(program, folder)[1]
    if not digest:
        sys.exit("%s: no signer can be read" % sys.argv[2])
    print(digest)


if __name__ == "__main__":
    main()
