#!/usr/bin/env bash
# The analytics of the silent install, end to end: the demo's run on an
# existing build (BUILD) with the events the local service receives kept,
# once with the privacy notice already accepted in the user's preferences,
# once without it (the silent view then turns analytics off).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
. "$here/testing/e2e/checks.sh"
work="$(mktemp -d /tmp/lf-e2e-analytics-$$-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out" ] && cat "$work/out"; exit 1; }

# run <name> [home seed]: the demo's run; leaves its output, the ingest
# bodies and its scratch folder's log under $work/<name>.*
run() {
  local name="$1" seed="${2:-}" code scratch
  : >"$work/$name.ingest"
  # An open umask, as some CI shells have: the run must not depend on it.
  (umask 000 && LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 LF_DEMO_HOME_SEED="$seed" \
    LF_DEMO_INGEST="$work/$name.ingest" "$here/scripts/demo") >"$work/out" 2>&1
  code=$?
  scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$work/out")"
  if [ "$code" -ne 0 ]; then
    [ -n "$scratch" ] && grep -E "\[(WARN|ERROR|FATAL)\]" \
      "$scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log" 2>/dev/null | tail -n 20
    fail "$name: exit code $code"
  fi
  [ "$(id -u)" -ne 0 ] || check_root_closed "$scratch/root"
  cp "$scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log" "$work/$name.log" 2>/dev/null
  rm -rf "$scratch"
  ingest_events "$work/$name.ingest" >"$work/$name.events" || fail "$name: the service received a body that is not an event batch"
}

# The notice already accepted: the whole run's events, in this order.
seed="$work/seed"
mkdir -p "$seed/Library/Preferences/Tarvo"
printf '%s' "<prefs><property key='piiNoticeShown'>YES</property></prefs>" \
  >"$seed/Library/Preferences/Tarvo/com.tarvo.lumenfield.privacynotice.xml"
run accepted "$seed"
expected="install/start
signin/start
consent/already-accepted
installorvel/start
installorvel/end
installproduct/start
installproduct/end
install/end"
# Only these events, each once, and in this order (other events may come between).
got="$(grep -xF -f <(printf '%s\n' "$expected") "$work/accepted.events")"
[ "$got" = "$expected" ] || fail "accepted: events received:
$(cat "$work/accepted.events")"

# No notice file: the view is asked for the notice and nothing is sent after it.
run first
grep -q "Message: 'showPIIScreen'" "$work/first.log" || fail "first: the notice was not asked for"
[ -s "$work/first.events" ] || fail "first: no event before the notice"
if grep -qvxF -e "install/start" -e "signin/start" "$work/first.events"; then
  fail "first: events received after the notice:
$(cat "$work/first.events")"
fi
echo "E2EMode0Analytics passed"
