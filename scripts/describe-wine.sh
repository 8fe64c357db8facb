#!/usr/bin/env bash
# Says which Wine runs the tests and which Windows each of its prefixes says it is (the Version
# that wine-run, or a prefix's own registry files, set), for the log of a run:
#
#   describe-wine.sh LOADER FOLDER     FOLDER holds the prefixes, one folder each
set -euo pipefail
loader=$1 folder=$2
echo "Wine: $("$loader" --version)"
for registry in "$folder"/*/user.reg; do
    [ -e "$registry" ] || continue
    version=$(sed -n '/^\[Software\\\\Wine\]/,/^\[/s/^"Version"="\(.*\)"$/\1/p' "$registry")
    echo "  prefix $(basename "$(dirname "$registry")"): ${version:-as Wine makes it}"
done
