#!/usr/bin/env bash
# The silent uninstall and update roads, end to end through the demo on an
# existing build (BUILD): each installs the sample product first, then runs the
# installer again in the same scratch folder. Uninstall and update relaunch from
# a temporary copy that keeps the output open, so the output is read through a
# pipe whose end is the end of the copy too.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
out="$(mktemp -d /tmp/lumenfield-roads-XXXXXX)"
scratch=""
fail() {
  echo "FAIL: $*"; cat "$out"/*.out 2>/dev/null
  [ -n "$scratch" ] && grep -E " \| (10|50) \| " "$scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log" 2>/dev/null | tail -n 20
  rm -rf "$out" "$scratch"; exit 1
}

# demo NAME [ENV=VALUE...]: the run's output in $out/NAME.out; sets code.
demo() {
  local name="$1"; shift
  env "$@" LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 "$here/scripts/demo" 2>&1 | cat >"$out/$name.out"
  code=${PIPESTATUS[0]}
}
program_output() { sed -n '/^--- Install --silent=1/,$p' "$out/$1.out"; }
db_status() {
  sqlite3 -readonly "$scratch/root/Library/Application Support/Tarvo/tally/qvdax.db" \
    "SELECT group_concat(ProductVersion || ':' || Status) FROM product_installation_info WHERE KorrCode='LFSAMPLE'" 2>/dev/null
}
install_sample() {
  demo "$1"
  scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$out/$1.out")"
  [ "$code" -eq 0 ] || fail "$1: the install ended with $code"
  [ -d "$scratch/root/Applications/Sample" ] || fail "$1: the product is not installed"
}
args="--korrCode=LFSAMPLE --productPlatform=osx10-64 --verrinVersion=1.2.0"

# Uninstall: the product's files and records go.
install_sample install-1
demo uninstall LF_DEMO_SCRATCH="$scratch" LF_DEMO_ARGS="--uninstall=1 $args"
[ "$code" -eq 0 ] || fail "uninstall: the first process ended with $code"
program_output uninstall | grep -q "Exit Code: 0          $" || fail "uninstall: no 'Exit Code: 0' with ten blanks"
[ ! -e "$scratch/root/Applications/Sample" ] || fail "uninstall: the product's files are still there"
[ -z "$(db_status)" ] || fail "uninstall: qvdax.db still holds $(db_status)"
rm -rf "$scratch"

# Update: the offered version and payload installed.
install_sample install-2
offer="$scratch/offer"
mkdir -p "$offer" && echo "version two" >"$offer/updated.txt"
box="$scratch/root/Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox"
mkdir -p "$box"
cat >"$box/QVIMUpdates.xml" <<XML
<QVIMUpdates><Offer KORRCode="LFSAMPLE" BaseVersion="1.0" VerrinVersion="1.3.0" Payload="$offer" Description="Fixes"/></QVIMUpdates>
XML
demo update LF_DEMO_SCRATCH="$scratch" LF_DEMO_ARGS="--update=1 $args"
[ "$code" -eq 0 ] || fail "update: the first process ended with $code"
program_output update | grep -q "Update is available" || fail "update: no 'Update is available'"
program_output update | grep -q "Exit Code: 0          $" || fail "update: no 'Exit Code: 0' with ten blanks"
grep -q "1.3.0:1" <<<"$(db_status)" || fail "update: qvdax.db holds $(db_status), not 1.3.0"
[ -f "$scratch/root/Applications/Sample/updated.txt" ] || fail "update: the offered payload is not in the product's folder"
rm -rf "$scratch" "$out"
echo "E2ERoadsSilent passed"
