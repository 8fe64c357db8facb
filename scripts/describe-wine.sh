#!/usr/bin/env bash
# Says which Wine runs the tests and which Windows each of its prefixes is (the one wine-run made
# it, with winecfg), as its registry describes it, for the log of a run:
#
#   describe-wine.sh LOADER FOLDER     FOLDER holds the prefixes, one folder each
set -euo pipefail
loader=$1 folder=$2
echo "Wine: $("$loader" --version)"
for registry in "$folder"/*/system.reg; do
    [ -e "$registry" ] || continue
    # A value of HKLM\Software\Microsoft\Windows NT\CurrentVersion, as the file holds it.
    value() {
        local key='^\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\]'
        sed -n "/$key/,/^\[/s/^\"$1\"=\"\(.*\)\"\$/\1/p" "$registry"
    }
    # Not CurrentVersion: Windows 10 keeps 6.3 there, and some Wines write 10.0.
    echo "  prefix $(basename "$(dirname "$registry")"): $(value ProductName)," \
        "build $(value CurrentBuildNumber)"
done
