#!/usr/bin/env bash
# Boots the 32-bit test machine on a disk image made by build-image.sh and runs a job in it: the
# bash script JOB_FOLDER/run, with PROJECT shared at the same path, read-write. The disk is
# opened as a snapshot, so that every boot starts from the same clean image, unless WRITE is
# given. Returns the job's exit code, or 125 when the machine did not start the job within five
# minutes (it boots in 10 seconds on a fast machine, in 50 and at times over 120 on the slowest
# seen) or did not finish it within SECONDS; the console is then in JOB_FOLDER/console.log.
# JOB_FOLDER/booted gets the seconds the machine took to start the job, JOB_FOLDER/machine.txt
# the machine's set-up in one line, for the job's log.
#
#   boot.sh IMAGE_FOLDER JOB_FOLDER PROJECT SECONDS [WRITE]
#
#   TAVRIMO_VM_CPUS     the number of vCPUs, instead of the one chosen below (for measuring)
#   TAVRIMO_VM_THREADS  single or multi: all vCPUs on one host thread, or a thread each, instead
#                       of the mode chosen below (for measuring)
set -uo pipefail

image=$1 job=$2 project=$3 seconds=$4
snapshot=on
[ "${5:-}" = WRITE ] && snapshot=off
echo "$project" >"$job/project"
rm -f "$job/exit" "$job/console.log"
: >"$job/console.log"
# No KVM here: the processor is emulated (TCG). Wine's 32-bit calls trip the guest kernel over
# SMAP.
#
# The guest kernel rewrites its own code as it runs: static keys, patched through an int3, at boot
# and whenever one flips (the clock watchdog finding the TSC unstable, a perf event coming or
# going, as the kernel makes one for each thread whose debug registers Wine's server sets).
# QEMU before 10 (Debian 12's 7.2), with a host thread for each vCPU, can go on running on one
# vCPU a copy of the code that it translated while another was patching it, int3 and all, and the
# kernel dies ("Oops: int3" in sched_clock_cpu, __schedule or run_timer_softirq): in 3 of 4 boots
# with 15 vCPUs, and in some with 2. There all the vCPUs run on one host thread, where none
# translates while another patches; that set-up is refused below however it is asked for. QEMU 10
# (Debian 13's) runs a thread for each vCPU without the fault.
#
# With one host thread for all, two vCPUs are the fastest (the machine's suite and kit in 343 s on
# 15 cores, against 381 with one, 361 with four and 380 with fifteen; 349 s on 2 cores); beside
# stress-ng on every core they passed in 591 to 671 s on 13 cores and in 969 and 1060 s on 2
# (1454 s with an image made beside them), the one thread taking turns with a worker of the load.
# With a thread each (QEMU 10, 15 cores), eight are the fastest, quiet and beside stress-ng on
# every core: 245 s and 480 s, against 254 and 522 with four, 253 and 558 with fifteen, 280 quiet
# with two; more vCPUs than that wait for one another's host threads on a busy host. So eight, or
# as many as there are cores where there are fewer.
qemu=$(qemu-system-x86_64 --version | head -n 1)
version=${qemu#QEMU emulator version }
if [ "${version%%.*}" -ge 10 ]; then
    vcpus=$(($(nproc) < 8 ? $(nproc) : 8)) threads=multi
else
    vcpus=2 threads=single
fi
# For measuring: another number of vCPUs, another emulation mode.
vcpus=${TAVRIMO_VM_CPUS:-$vcpus}
threads=${TAVRIMO_VM_THREADS:-$threads}
case $threads in
    single) mode="single-threaded emulation (one host thread for all)" ;;
    multi) mode="multi-threaded emulation (a host thread each)" ;;
    *) echo "TAVRIMO_VM_THREADS is single or multi, not $threads" >&2; exit 2 ;;
esac
if [ "$threads" = multi ] && [ "${version%%.*}" -lt 10 ]; then
    echo "the test machine cannot run under QEMU $version with a host thread for each vCPU:" \
        "its kernel dies of the code it patches as it runs (scripts/vm/boot.sh)" >&2
    exit 125
fi
echo "The test machine: QEMU $version, $vcpus vCPUs, $mode" >"$job/machine.txt"
timeout --kill-after=10 "$seconds" qemu-system-x86_64 \
    -machine q35 -cpu max,smap=off -smp "$vcpus" -accel "tcg,thread=$threads" -m 3072 \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 init=/sbin/tavrimo-init panic=1 quiet" \
    -drive "file=$image/disk.img,format=raw,if=virtio,snapshot=$snapshot" \
    -virtfs "local,path=$job,mount_tag=job,security_model=none" \
    -virtfs "local,path=$project,mount_tag=project,security_model=none" \
    -nic none -display none -no-reboot -serial "file:$job/console.log" </dev/null &
machine=$!

started=
for _ in $(seq 300); do
    # Whether the machine still runs is asked before its console is read: a machine that ran its
    # job and ended between the two would otherwise be taken for one that never started it.
    running=yes
    kill -0 $machine 2>/dev/null || running=
    if grep -q 'tavrimo-init: running the job' "$job/console.log"; then
        started=yes
        echo $SECONDS >"$job/booted"
        break
    fi
    [ -n "$running" ] || break
    sleep 1
done
if [ -z "$started" ]; then
    kill $machine 2>/dev/null
    wait $machine 2>/dev/null
    echo "the test machine did not start its job" >&2
    exit 125
fi
wait $machine
status=$?
if [ ! -s "$job/exit" ]; then
    if [ $status -eq 124 ]; then
        echo "the test machine ran out of its $seconds seconds" >&2
    else
        echo "the test machine stopped before the end of its job" >&2
    fi
    exit 125
fi
exit "$(cat "$job/exit")"
