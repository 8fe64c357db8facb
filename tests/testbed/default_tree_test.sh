#!/usr/bin/env bash
# A 32-bit tree configured as docs/testing.md has a maintainer configure one by default, for the
# checks of the files as built (ctest --preset win32 -L '^file$'): it registers none of the tests
# that run in the test machine, which only the machine's phase asks for
# (-DTAVRIMO_TESTS_IN_VM=ON), and so lists none that the host cannot run.
#
#   default_tree_test.sh SOURCE
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect "a default 32-bit tree is configured" cmake -S "$source" -B "$work/tree" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release
expect "  with the machine's tests off" grep -qx "TAVRIMO_TESTS_IN_VM:BOOL=OFF" \
    "$work/tree/CMakeCache.txt"
expect "  so that it lists no test of the machine" bash -c \
    "cd '$work/tree' && ! ctest -N | grep -q -e '^ *Test *#[0-9]*: Batch\.' -e 'zh_CN\.'"
checks_done "default tree"
