#!/usr/bin/env bash
# The silent uninstall, update and suite runs, end to end through the demo on
# an existing build (BUILD). Uninstall and update install the sample product
# first and then run the installer again in the same scratch folder; they go on
# in a relaunched temporary copy, whose output the demo waits for.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
out="$(mktemp -d /tmp/lumenfield-roads-XXXXXX)"
scratch="" current=""
fail() {
  echo "FAIL: $*"; [ -n "$current" ] && cat "$out/$current.out"
  [ -n "$scratch" ] && grep -E " \| (10|50) \| " "$scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log" 2>/dev/null | tail -n 20
  rm -rf "$out" "$scratch"; exit 1
}
. "$here/testing/e2e/checks.sh"

# demo NAME [ENV=VALUE...]: the run's output in $out/NAME.out; sets code and scratch.
demo() {
  current="$1"; shift
  env "$@" LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 "$here/scripts/demo" >"$out/$current.out" 2>&1
  code=$?
  scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$out/$current.out")"
  [ "$code" -eq 0 ] || fail "$current: the run ended with $code"
}
root() { echo "$scratch/root"; }
log() { echo "$scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"; }
sql() { sqlite3 -readonly "$(root)/Library/Application Support/Tarvo/tally/qvdax.db" "$1"; }
install_sample() {
  demo "$1" ${scratch:+LF_DEMO_SCRATCH="$scratch"}
  check_silent_output "$out/$1.out"
  check_installed "$build/bundle" "$(root)" "$scratch/home"
}
# The temporary copy a run relaunched from: the folder the helper tool served.
temp_copies() { sed -n 's|.* serving \(/tmp/[^/]*\)/Install\.app/.*|\1|p' "$scratch/helper.log" | sort -u; }
app="Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app"

# Uninstall, the product named by its base version alone: its files and
# records go, the desktop application stays while it is installed.
install_sample install
icons="$(root)/Users/Shared/Tarvo/Installer/Icons/LFSAMPLE_1.0"
[ -f "$icons/appIcon.png" ] || fail "install: no shared product folder with the product's icon"
demo uninstall LF_DEMO_SCRATCH="$scratch" \
  LF_DEMO_ARGS="--uninstall=1 --korrCode=LFSAMPLE --productPlatform=osx10-64 --baseVersion=1.0 --deleteUserPreferences=true"
check_silent_output "$out/uninstall.out"
[ -n "$(temp_copies)" ] || fail "uninstall: no relaunch from a temporary copy"
for copy in $(temp_copies); do [ ! -e "$copy" ] || fail "uninstall: the temporary copy $copy is still there"; done
[ ! -e "$(root)/Applications/Sample" ] || fail "uninstall: the product's files are still there"
rows="$(sql "SELECT count(*) FROM product_installation_info WHERE KorrCode='LFSAMPLE'")+$(sql "SELECT count(*) FROM product_installation_meta_info WHERE KorrCode='LFSAMPLE'")"
[ "$rows" = "0+0" ] || fail "uninstall: qvdax.db still holds LFSAMPLE rows ($rows)"
grep -q "uninstall: deleteUserPreferences 'true'" "$(log)" || fail "uninstall: the engine did not get deleteUserPreferences true"
[ -d "$(root)/$app" ] || fail "uninstall: the desktop application was removed"
[ ! -e "$icons" ] || fail "uninstall: the shared product folder is still there"

# Update, in the same scratch folder: the offered version and payload are
# installed and the desktop application is started hidden.
install_sample reinstall
offer="$scratch/offer"
mkdir -p "$offer" && echo "version two" >"$offer/updated.txt"
cat >"$(root)/Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/QVIMUpdates.xml" <<XML
<QVIMUpdates><Offer KORRCode="LFSAMPLE" BaseVersion="1.0" VerrinVersion="1.3.0" Payload="$offer" Description="Fixes"/></QVIMUpdates>
XML
rm -f "$scratch/home/Lumenfield.marker"
demo update LF_DEMO_SCRATCH="$scratch" \
  LF_DEMO_ARGS="--update=1 --korrCode=LFSAMPLE --productPlatform=osx10-64 --verrinVersion=1.2.0"
check_silent_output "$out/update.out"
grep -q "Update is available" "$out/update.out" || fail "update: no 'Update is available'"
[ "$(sql "SELECT group_concat(ProductVersion || ':' || Status) FROM product_installation_info WHERE KorrCode='LFSAMPLE'")" = "1.3.0:1" ] ||
  fail "update: qvdax.db does not hold 1.3.0 alone"
[ -f "$(root)/Applications/Sample/updated.txt" ] || fail "update: the offered payload is not in the product's folder"
grep -qx -- "--showwindow=false" "$scratch/home/Lumenfield.marker" 2>/dev/null ||
  fail "update: the desktop application was not started hidden"
rm -rf "$scratch"; scratch=""

# The suite, silent: its engine product recorded, its external installer's
# payload in its folder under the scratch root, and nothing outside it.
outside="/Applications/Suite Helper"
outside_before="$(ls -la --time-style=full-iso "$outside" 2>/dev/null)"
demo suite LF_DEMO_BUNDLE="$build/samples/suite"
check_silent_output "$out/suite.out"
[ "$(sql "SELECT Status FROM product_installation_info WHERE KorrCode='LFSUITEA'")" = "1" ] ||
  fail "suite: qvdax.db does not answer installed for LFSUITEA"
check_view_progress "$(log)"
[ "$(grep -c "Sending to the helper: checkConflictingProcess$" "$(log)")" -eq 1 ] ||
  fail "suite: checkConflictingProcess was not sent once"
helper="$(find "$(root)" -name helper.txt -path "*Suite Helper*")"
[ -n "$helper" ] || fail "suite: the external installer's helper.txt is not under the scratch root"
[ "$(ls -la --time-style=full-iso "$outside" 2>/dev/null)" = "$outside_before" ] || fail "suite: $outside was written"
rm -rf "$scratch" "$out"
echo "E2ERoadsSilent passed"
