#!/usr/bin/env bash
# The silent install as root runs it on a machine: the helper tool started as
# root, serving one unprivileged user, and the installer run as that user on a
# root-owned copy of the signed sample bundle (the demo's run, BUILD).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: E2EMode0SilentAsUser needs root (it makes a user and starts the helper tool as root)"
  exit 77
fi
user="lfe2e$$"
out="$(mktemp)" fifos="$(mktemp)"
watcher=""
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  rm -f "$out" "$fifos"
  userdel "$user" >/dev/null 2>&1
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; cat "$out"; [ -n "${scratch:-}" ] && rm -rf "$scratch"; exit 1; }
. "$here/testing/e2e/checks.sh"
useradd -M -U -s /usr/sbin/nologin -d /nonexistent "$user" >/dev/null 2>&1 || { echo "FAIL: useradd $user"; exit 1; }
uid="$(id -u "$user")"

# The FIFOs this run makes in /tmp, with their mode and owner while they exist.
before="$(ls /tmp/*_IN /tmp/*_OUT 2>/dev/null | sort)"
watch_fifos() {
  while :; do
    for f in /tmp/*_IN /tmp/*_OUT; do
      [ -p "$f" ] && ! grep -qxF "$f" <<<"$before" && stat -c '%n %a %u' "$f" 2>/dev/null
    done
    sleep 0.02
  done
}
watch_fifos >>"$fifos" </dev/null 2>/dev/null &
watcher=$!

code=0
LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 LF_DEMO_AS_USER="$user" \
  "$here/scripts/demo" >"$out" 2>&1 || code=$?
kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null; watcher=""
scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$out")"
[ -n "$scratch" ] || fail "the demo did not name its scratch folder"
[ "$code" -eq 0 ] || fail "exit code $code"
check_silent_output "$out"

root="$scratch/root" home="$scratch/home"
log="$home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"
# The helper tool served that user only and started the helper for it; the
# helper's install into the root-owned system root shows it ran as root.
grep -q "serving $scratch/bundle/Install.app/Contents/MacOS/Install for uids $uid at " "$scratch/helper.log" ||
  fail "the helper tool did not serve uid $uid only"
grep -q "started $scratch/bundle/Install.app/Contents/MacOS/Install (pid [0-9]*) for uid $uid$" "$scratch/helper.log" ||
  fail "the helper tool did not start the helper for uid $uid"
[ "$(stat -c %u "$root/Library/Logs/TarvoDAX.log")" -eq 0 ] || fail "the helper's install was not root's"
# The helper, root, writes its lines into the user's log, which stays the user's.
grep -q "Helper effective uid: 0$" "$log" || fail "the helper's lines are not in the user's log"
bad="$(find "$home/Library" -not -user "$user")"
[ -z "$bad" ] || fail "not the user's in its Library: $bad"
# Both FIFOs of each pipe the parent named were the user's and closed to everyone else.
sort -u -o "$fifos" "$fifos"
names="$(grep -o 'pipename=[0-9A-F-]*' "$log" | sort -u | cut -d= -f2)"
[ -n "$names" ] || fail "the log names no pipe"
for name in $names; do
  for end in IN OUT; do
    seen="$(grep "^/tmp/${name}_$end " "$fifos")"
    [ -n "$seen" ] || fail "the FIFO /tmp/${name}_$end was not seen"
    [ "$seen" = "/tmp/${name}_$end 600 $uid" ] || fail "FIFO not 0600 and the user's: $seen"
  done
done
# The system root and every folder above it root-owned and writable by root only.
dir="$root"
while :; do
  read -r mode owner < <(stat -c '%a %u' "$dir")
  [ "$owner" -eq 0 ] || fail "$dir is not root's"
  [ $((8#$mode & 8#022)) -eq 0 ] || [ $((8#$mode & 8#1000)) -ne 0 ] || fail "$dir is open to others ($mode)"
  [ "$dir" = / ] && break
  dir="$(dirname "$dir")"
done
[ "$(stat -c %u "$home")" -eq "$uid" ] || fail "the home is not the user's"
# Only the home is the user's: nothing of the user's outside it but the shared folders.
foreign="$(find "$scratch" -user "$user" -not -path "$home" -not -path "$home/*" -not -path "$root/Users/Shared/*")"
[ -z "$foreign" ] || fail "the user's files outside its home: $foreign"

check_installed "$scratch/bundle" "$root" "$home"
rm -rf "$scratch"
echo "E2EMode0SilentAsUser passed"
