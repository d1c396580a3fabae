#!/usr/bin/env bash
# The silent install of the signed sample product bundle, end to end: the
# demo's run on an existing build (BUILD), then what a user would find.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
out="$(mktemp)"
LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 "$here/scripts/demo" >"$out" 2>&1
code=$?
scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$out")"
fail() { echo "FAIL: $*"; cat "$out"; rm -f "$out"; exit 1; }
[ "$code" -eq 0 ] || fail "exit code $code"
# The program's own output: an empty line first, full progress, the exit code and ten blanks.
program="$(sed -n '/^--- Install --silent=1$/,/^--- exit code/p' "$out" | sed '1d;$d')"
[ -z "$(head -n1 <<<"$program")" ] || fail "output does not start with an empty line"
grep -q "Progress: 100%" <<<"$program" || fail "no Progress: 100%"
grep -q "Exit Code: 0          $" <<<"$program" || fail "no 'Exit Code: 0' with ten blanks"
root="$scratch/root" home="$scratch/home"
[ -x "$root/Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app/Contents/MacOS/Lumenfield" ] ||
  fail "the desktop application is not installed"
diff -r "$build/bundle/products/SampleProduct" "$root/Applications/Sample" >/dev/null ||
  fail "the installed product differs from its payload"
grep -qx -- "--showwindow=false" "$home/Lumenfield.marker" || fail "the desktop application was not launched hidden"
grep -qx -- "--register=1" "$home/Tarvo Update Helper.marker" || fail "the update helper was not registered"
[ -f "$home/Sample.marker" ] || fail "the product was not launched"
rm -rf "$scratch" "$out"
echo "E2EMode0Silent passed"
