#!/usr/bin/env bash
# A program runs on the caller's X display (TAVRIMO_DISPLAY) where the display asks for a cookie
# and the caller's is in ~/.Xauthority, with XAUTHORITY unset, as after startx or ssh -X: an Xvfb
# of the test's own with -auth, and a home of its own with the cookie.
#
#   x_cookie_test.sh WINE_RUN WINESERVER PREFIXES_FOLDER
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
wine_run=$1
wineserver=$2
folder=$3
prefix="x-cookie.$$"
work=$(mktemp -d)
xvfb=
trap 'WINEPREFIX="$folder/$prefix" "$wineserver" -k 2>/dev/null || true
      [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
      rm -rf "$work" "$folder/$prefix" "$folder/$prefix".*' EXIT

# One cookie, for any display of any host (FamilyWild), in the server's file and the caller's.
mkdir "$work/home"
/usr/bin/python3 - "$work/server.auth" "$work/home/.Xauthority" <<'PYTHON'
import os, struct, sys
def field(data):
    return struct.pack(">H", len(data)) + data
entry = struct.pack(">H", 0xFFFF) + field(b"") + field(b"") + field(b"MIT-MAGIC-COOKIE-1") + \
    field(os.urandom(16))
for path in sys.argv[1:]:
    with open(path, "wb") as out:
        out.write(entry)
PYTHON
Xvfb -displayfd 3 -auth "$work/server.auth" -screen 0 1024x768x24 -nolisten tcp \
    3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
display=":$(cat "$work/display")"
expect_failure "the display refuses a client without the cookie" \
    env -u XAUTHORITY HOME="$work" xdpyinfo -display "$display"
expect "and takes one with it" env XAUTHORITY="$work/home/.Xauthority" xdpyinfo -display "$display"

status=0
env -u XAUTHORITY HOME="$work/home" TAVRIMO_PREFIX="$prefix" TAVRIMO_DISPLAY="$display" \
    "$wine_run" cmd /c exit </dev/null || status=$?
expect "a program runs on it with the caller's cookie (status $status)" test "$status" -eq 0
checks_done "X cookie"
