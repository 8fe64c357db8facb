#!/usr/bin/env bash
# The test machine's set-up as scripts/vm/boot.sh chooses it, with a stand-in for QEMU that says
# which version it is and records how it was started: before QEMU 10 all the vCPUs run on one host
# thread, and a thread for each, which crashes the guest's kernel there, is refused at once with a
# message, without starting the machine, however it is asked for; from QEMU 10 each has one; the
# number of vCPUs can be set for measuring.
#
#   machine_setup_test.sh
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
boot="$(cd "$(dirname "$0")/../.." && pwd)/scripts/vm/boot.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-in: QEMU's version line, or the job run at once, its arguments kept in the job folder.
mkdir "$work/bin"
cat >"$work/bin/qemu-system-x86_64" <<'QEMU'
#!/usr/bin/env bash
if [ "$1" = --version ]; then
    echo "QEMU emulator version $FAKE_QEMU_VERSION"
    exit 0
fi
for argument in "$@"; do
    case $argument in
        file:*) console=${argument#file:} ;;
        local,path=*,mount_tag=job,*) job=${argument#local,path=}; job=${job%%,*} ;;
    esac
done
echo "$*" >"$job/qemu-arguments"
echo "tavrimo-init: running the job" >>"$console"
echo 0 >"$job/exit"
QEMU
chmod +x "$work/bin/qemu-system-x86_64"

# Boots the stand-in as QEMU VERSION with the settings given; its exit code, and what it was
# started with in $job/qemu-arguments, what it said in $job/stderr.
boot_as() { # VERSION [SETTING=value...]
    local version=$1
    shift
    job="$work/job-$version-$#"
    rm -rf "$job"
    mkdir -p "$job" "$work/image"
    env PATH="$work/bin:$PATH" FAKE_QEMU_VERSION="$version" "$@" \
        "$boot" "$work/image" "$job" "$work" 60 2>"$job/stderr"
}
started_with() { grep -qF -- "$1" "$job/qemu-arguments"; }

for version in 7.2.22 9.2.0; do
    status=0
    boot_as "$version" || status=$?
    expect "QEMU $version: the machine runs (status $status)" test "$status" -eq 0
    expect "QEMU $version: on one host thread" started_with "-accel tcg,thread=single"
    expect "QEMU $version: the log says so" grep -q "single-threaded" "$job/machine.txt"

    status=0
    boot_as "$version" TAVRIMO_VM_THREADS=multi || status=$?
    expect "QEMU $version, a thread each: refused with the test bed's code (status $status)" \
        test "$status" -eq 125
    expect "QEMU $version, a thread each: the message says why" \
        grep -q "cannot run under QEMU $version with a host thread for each vCPU" "$job/stderr"
    expect_failure "QEMU $version, a thread each: the machine was not started" \
        test -e "$job/qemu-arguments"
done

status=0
boot_as 10.0.13 || status=$?
expect "QEMU 10: the machine runs (status $status)" test "$status" -eq 0
expect "QEMU 10: a host thread for each vCPU" started_with "-accel tcg,thread=multi"
boot_as 10.0.13 TAVRIMO_VM_CPUS=3 || true
expect "QEMU 10, TAVRIMO_VM_CPUS=3: 3 vCPUs" started_with "-smp 3 "
expect "QEMU 10, TAVRIMO_VM_CPUS=3: the log says so" grep -q " 3 vCPUs" "$job/machine.txt"
checks_done "machine set-up"
