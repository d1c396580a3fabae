#!/usr/bin/env bash
# The silent KOV suite install, end to end: the demo's run of the signed KOV
# suite sample (its suite XML in Install.app's resources, two products
# selected) on an existing build (BUILD) against the local package services,
# catalogue and package host.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
work="$(mktemp -d /tmp/lf-e2e-mode7-$$-XXXXXX)"
scratch=""
fail() { echo "FAIL: $*"; cat "$work/out" 2>/dev/null; rm -rf "$work"; exit 1; }
. "$here/testing/e2e/checks.sh"
. "$here/testing/e2e/kov_services.sh"

bundle="$build/samples/kovsuite"
kov_seed
kov_services "$bundle"
kov_run "$bundle"
# One catalogue download brings both products up to date; a suite product's
# driver names no product, so each installs into a folder named by its code.
check_catalogue_once
check_kov_product LFKOVA 3.1.0 LFKOVA
check_kov_product LFKOVB 4.2.0 LFKOVB
grep -q "<updatedVerrinVersion>3.1.0</updatedVerrinVersion>" "$log" &&
  grep -q "<updatedVerrinVersion>4.2.0</updatedVerrinVersion>" "$log" || fail "the view was not told both versions"
# The suite's KOV mode has no conflicting-process state.
! grep -q "checkConflictingProcess" "$log" || fail "checkConflictingProcess was sent"
rm -rf "$work" "$scratch"
echo "E2EMode7Silent passed"
