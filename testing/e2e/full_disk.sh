#!/usr/bin/env bash
# The silent install onto a system root on a full volume (a small tmpfs),
# end to end through the demo on an existing build (BUILD); as root only
# (mount), skipped otherwise: the run ends with a code that is not 0, and its
# log names the path that could not be written and the system's reason.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root to mount a tmpfs"; exit 77; fi
scratch="$(mktemp -d /tmp/lumenfield-demo-XXXXXX)"
out="$scratch.out"
cleanup() { umount "$scratch/root" 2>/dev/null || umount -l "$scratch/root" 2>/dev/null; rm -rf "$scratch" "$out"; }
fail() { echo "FAIL: $*"; cat "$out"; grep -E " \| \[ERROR\] \| " "$log" 2>/dev/null | tail -n 20; cleanup; exit 1; }
mkdir -p "$scratch/root"
mount -t tmpfs -o size=2m,mode=0755 tmpfs "$scratch/root" || { echo "skipped: no tmpfs could be mounted"; rm -rf "$scratch"; exit 77; }
log="$scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"
LF_DEMO_SCRATCH="$scratch" LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 "$here/scripts/demo" >"$out" 2>&1
code=$?
[ "$code" -ne 0 ] || fail "the run on a full volume ended with 0"
grep -q "Exit Code: [1-9]" "$out" || fail "no failing 'Exit Code:' line"
line="$(grep "No space left on device" "$log" | grep -F "$scratch/root/" | head -n1)"
[ -n "$line" ] || fail "no log line names a path under the root and 'No space left on device'"
cleanup
echo "E2EFullDisk passed"
