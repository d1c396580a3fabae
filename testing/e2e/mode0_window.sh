#!/usr/bin/env bash
# The interactive install of the sample product, end to end: the demo's run
# with the installer's window on an X server of its own (xvfb-run -a), on a
# copy of the sample whose UI configuration asks for no choice.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
work="$(mktemp -d /tmp/lumenfield-window-XXXXXX)"
fail() { echo "FAIL: $*"; cat "$work/out" 2>/dev/null; rm -rf "$work"; exit 1; }
. "$here/testing/e2e/checks.sh"

cp -a "$build/bundle" "$work/bundle"
config="$work/bundle/resources/config.xml"
sed -i 's|<ShowInstallOptions>true</ShowInstallOptions>|<ShowInstallOptions>false</ShowInstallOptions>|
        s|<HidePIIScreen>false</HidePIIScreen>|<HidePIIScreen>true</HidePIIScreen>|' "$config"
grep -q "<ShowInstallOptions>false</ShowInstallOptions>" "$config" &&
  grep -q "<SkipLaunch>false</SkipLaunch>" "$config" || fail "the sample's UI configuration has changed: $(cat "$config")"
cmake -DLF_BUNDLE_DIR="$work/bundle" -DLF_KEY_DIR="$build/keys" -DTRV_SIGN="$build/standins/trv-sign" \
  -DTRV_CODESIGN="$build/standins/trv-codesign" -DTRV_APPINFO="$build/core/trv-appinfo" \
  -P "$here/cmake/LfSignBundle.cmake" >"$work/sign.log" 2>&1 || fail "signing the copy: $(cat "$work/sign.log")"

seed="$work/seed"
mkdir -p "$seed/Library/Logs" && touch "$seed/Library/Logs/qup.debug"
# Install is the sanitizer build: the GUI libraries' own leaks are not its.
LSAN_OPTIONS="suppressions=$here/testing/lsan_gui.supp:print_suppressions=0" \
  LF_DEMO_WINDOW=1 LF_DEMO_BUNDLE="$work/bundle" LF_DEMO_HOME_SEED="$seed" LF_DEMO_NO_BUILD=1 \
  LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 "$here/scripts/demo" >"$work/out" 2>&1
code=$?
scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$work/out")"
[ -n "$scratch" ] || fail "the demo did not run"
root="$scratch/root" home="$scratch/home"
[ "$code" -eq 0 ] || fail "exit code $code"
check_installed "$work/bundle" "$root" "$home"
db="$root/Library/Application Support/Tarvo/tally/qvdax.db"
[ "$(sqlite3 -readonly "$db" "SELECT Status FROM product_installation_info WHERE KorrCode='LFSAMPLE'
    AND ProductVersion='1.2.0' AND ProcessorFamily='64Bit'" 2>/dev/null)" = 1 ] ||
  fail "qvdax.db does not answer installed for LFSAMPLE 1.2.0"

log="$home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"
line() { grep -n -m1 -- "$1" "$log" | cut -d: -f1; }
loaded="$(line '\[INFO\] .*| ViewMediatorUI |.*| UI loaded$')"
first_state="$(line 'Sent state transition event')"
main="$(line "Send message to view. Message: 'showMainScreen'")"
launching="$(line "Send message to view. Message: 'showLaunchingProductScreen'")"
quit="$(line "Handle message from message gateway. Message: 'quit'")"
[ -n "$loaded" ] && [ -n "$first_state" ] && [ "$loaded" -lt "$first_state" ] ||
  fail "\"UI loaded\" (line ${loaded:-none}) did not come before the first state (line ${first_state:-none})"
[ -n "$main" ] && [ -n "$launching" ] && [ -n "$quit" ] && [ "$main" -lt "$quit" ] && [ "$launching" -lt "$quit" ] ||
  fail "showMainScreen (${main:-none}) and showLaunchingProductScreen (${launching:-none}) not before quit (${quit:-none})"

# Nothing of the run is left: no process of its root, bundle or X server.
left="$(for d in /proc/[0-9]*; do
  { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -qxF "TRV_ROOT=$root" && echo "${d#/proc/}"
done)"
[ -z "$left" ] || fail "processes of the run are left: $left"
pgrep -f "$work/bundle" >/dev/null && fail "a process of the bundle copy is left"
rm -rf "$work"
echo "PASS"
