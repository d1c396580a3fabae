#!/usr/bin/env bash
# Runs whose peer goes away, end to end through the demo on an existing build
# (BUILD), the engine slowed down: the elevated helper killed during the
# product install ends the silent run within 5 s with 1; the parent killed
# leaves no helper behind; SIGINT and SIGTERM cancel the run, which ends with
# 128 + N. Nothing is recorded as installed, no installer stays, and a rerun
# in the same scratch folder installs.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
out="$(mktemp -d /tmp/lumenfield-peers-XXXXXX)"
scratch="" current="" demo_pid=""
fail() {
  echo "FAIL: $*"; [ -n "$current" ] && cat "$out/$current.out"
  [ -n "$scratch" ] && grep -E " \| \[(ERROR|WARN)\] \| " "$(log)" 2>/dev/null | tail -n 20
  if [ -n "$demo_pid" ]; then
    for pid in $(installers ""); do kill -9 "$pid" 2>/dev/null; done
    kill "$demo_pid" 2>/dev/null; wait "$demo_pid" 2>/dev/null
  fi
  rm -rf "$out" "$scratch"; exit 1
}
. "$here/testing/e2e/checks.sh"
root() { echo "$scratch/root"; }
log() { echo "$scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"; }
installed() {
  local db="$(root)/Library/Application Support/Tarvo/tally/qvdax.db"
  [ -f "$db" ] && sqlite3 -readonly "$db" "SELECT count(*) FROM product_installation_info WHERE KorrCode='LFSAMPLE' AND Status=1"
}
# The Install processes of this run (TRV_ROOT is the scratch root's), with a
# part of their command line to pick one: "/QVBox/" the elevated box copy,
# "--silent=1" the parent.
installers() {
  local d
  for d in /proc/[0-9]*; do
    { tr '\0' '\n' <"$d/cmdline"; } 2>/dev/null | head -n1 | grep -q '/Install\.app/Contents/MacOS/Install$' || continue
    { tr '\0' ' ' <"$d/cmdline"; } 2>/dev/null | grep -qF -- "$1" || continue
    { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -qxF "TRV_ROOT=$(root)" && echo "${d#/proc/}"
  done
  return 0
}
# wait_for SECONDS COMMAND...: true once the command succeeds.
wait_for() {
  local until=$(( $(date +%s%N) / 1000000 + $1 * 1000 )); shift
  until "$@"; do
    [ $(( $(date +%s%N) / 1000000 )) -lt "$until" ] || return 1
    sleep 0.05
  done
}
logged() { grep -q -- "$1" "$(log)" 2>/dev/null; }
gone() { [ -z "$(installers "$1")" ]; }
ended() { ! kill -0 "$demo_pid" 2>/dev/null; }

# start NAME [ENV=VALUE...]: the demo in the background, in a new scratch
# folder, the engine slow enough to be caught at work.
start() {
  current="$1"; shift
  rm -rf "$scratch"
  scratch="$(mktemp -d /tmp/lumenfield-demo-XXXXXX)"
  env "$@" TRV_QVIM_PAUSE_MS=1500 LF_DEMO_SCRATCH="$scratch" LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" \
    LF_DEMO_TIMEOUT=120 "$here/scripts/demo" >"$out/$current.out" 2>&1 &
  demo_pid=$!
}
# finish: the demo's exit code in $code.
finish() {
  wait_for 60 ended || fail "$current: the run did not end"
  wait "$demo_pid"; code=$?; demo_pid=""
}
program() { silent_program_output "$out/$current.out"; }
rerun_installs() {
  current="$current-rerun"
  env LF_DEMO_SCRATCH="$scratch" LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 \
    "$here/scripts/demo" ${1:+LF_DEMO_ARGS="$1"} >"$out/$current.out" 2>&1 ||
    fail "$current: the rerun ended with $?"
  [ "$(installed)" = "1" ] || fail "$current: the rerun did not install"
}

# The helper killed while it installs the product: within 5 s the run ends
# with 1, says why, and leaves nothing running or recorded.
start helper-killed
wait_for 120 logged "Received from the helper: qvInstallProgress" || fail "helper-killed: no install progress"
box="$(installers "/QVBox/")"
[ -n "$box" ] || fail "helper-killed: no box copy of the helper"
kill -9 $box
killed_at=$(date +%s%N)
finish
took=$(( ($(date +%s%N) - killed_at) / 1000000 ))
[ "$code" -eq 1 ] || fail "helper-killed: the run ended with $code"
grep -q "Exit Code: 1          $" <<<"$(program)" || fail "helper-killed: no 'Exit Code: 1'"
[ "$took" -lt 5000 ] || fail "helper-killed: the run took $took ms after the helper's end"
grep -q " | \[ERROR\] | .*Lost the helper process" "$(log)" || fail "helper-killed: no error line names the lost helper"
[ "$(installed)" != "1" ] || fail "helper-killed: qvdax.db records the product as installed"
gone "" || fail "helper-killed: installer processes are left: $(installers "")"
rerun_installs

# The parent killed while the helper installs the desktop application, and
# while it installs the product: the helper stops and ends within 10 s.
for when in "installOrvel" "qvInstallProgress"; do
  start "parent-killed-$when"
  case "$when" in
    installOrvel) mark="Sending to the helper: installOrvel" ;;
    *) mark="Received from the helper: $when" ;;
  esac
  wait_for 120 logged "$mark" || fail "$current: the helper never got that far"
  parent="$(installers "--silent=1")"
  [ -n "$parent" ] || fail "$current: no parent process"
  kill -9 $parent
  wait_for 10 gone "" || fail "$current: installer processes are left: $(installers "")"
  finish
  [ "$(installed)" != "1" ] || fail "$current: qvdax.db records the product as installed"
done

# SIGINT to the parent's group and SIGTERM to the parent during the product
# install: the cancel road, then 128 + N.
for signal in INT TERM; do
  start "sig$signal"
  wait_for 120 logged "Received from the helper: qvInstallProgress" || fail "sig$signal: no install progress"
  parent="$(installers "--silent=1")"
  [ -n "$parent" ] || fail "sig$signal: no parent process"
  if [ "$signal" = INT ]; then kill -INT -- "-$(ps -o pgid= "$parent" | tr -d ' ')"; else kill -TERM "$parent"; fi
  finish
  number=$(kill -l "$signal")
  grep -q "^Interrupted by signal $number\.$" <<<"$(program)" || fail "sig$signal: no 'Interrupted by signal $number.'"
  [ "$code" -eq $((128 + number)) ] || fail "sig$signal: the run ended with $code"
  gone "" || fail "sig$signal: installer processes are left: $(installers "")"
  [ "$(installed)" != "1" ] || fail "sig$signal: qvdax.db records the product as installed"
  copies="$(sed -n 's|.*Private resources folder: \(/tmp/[^ ]*\)$|\1|p' "$(log)" | sort -u)"
  [ -n "$copies" ] || fail "sig$signal: the log names no private resources folder"
  for folder in $copies; do [ ! -e "$folder" ] || fail "sig$signal: the resource copy $folder is still there"; done
  rerun_installs
done

rm -rf "$scratch" "$out"
echo "E2ELostPeers passed"
