#!/usr/bin/env bash
# The silent KOV product install, end to end: the demo's run of the signed
# KOV sample (its driver XML in Install.app's resources) on an existing build
# (BUILD) against the local package services, catalogue and package host.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
work="$(mktemp -d /tmp/lf-e2e-mode5-$$-XXXXXX)"
scratch=""
fail() { echo "FAIL: $*"; cat "$work/out" 2>/dev/null; rm -rf "$work"; exit 1; }
. "$here/testing/e2e/checks.sh"
. "$here/testing/e2e/kov_services.sh"

bundle="$build/samples/kov"
kov_seed
kov_services "$bundle"
kov_run "$bundle"
check_catalogue_once
check_kov_product LFKOV 1.10.0 KovSample
# The library's package came from the package service: nothing was installed before.
for name in /core/v1/applications /cdn/dax-manifest.xml /cdn/dax.zip; do
  grep -q "^GET $name " "$work/record" || fail "no GET of $name"
done
[ -x "$root/Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app/Contents/MacOS/Lumenfield" ] ||
  fail "the desktop application is not installed"
grep -q "updateVerrinVersion" "$log" && grep -q "<updatedVerrinVersion>1.10.0</updatedVerrinVersion>" "$log" ||
  fail "the view was not told the product's version 1.10.0"
# The download start and end events, once each.
events="$(ingest_events "$work/ingest")" || fail "the service received a body that is not an event batch"
[ "$(grep -cx "download/start" <<<"$events")" -eq 1 ] && [ "$(grep -cx "download/end" <<<"$events")" -eq 1 ] ||
  fail "not one download start and one download end event: $(tr '\n' ' ' <<<"$events")"
! grep -q "KT_MW_JBX" "$log" || fail "the catalogue key reached the log"
rm -rf "$work" "$scratch"
echo "E2EMode5Silent passed"
