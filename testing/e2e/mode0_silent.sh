#!/usr/bin/env bash
# The silent install of the signed sample product bundle, end to end: the
# demo's run on an existing build (BUILD), then what a user would find.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
out="$(mktemp)" second="$(mktemp -d /tmp/lumenfield-second-XXXXXX)"
fail() { echo "FAIL: $*"; cat "$out"; rm -rf "$out" "$second" "$seed"; exit 1; }
. "$here/testing/e2e/checks.sh"
# At trace level, so that the view's successful copies are logged too.
seed="$(mktemp -d /tmp/lumenfield-seed-XXXXXX)"
mkdir -p "$seed/Library/Logs" && touch "$seed/Library/Logs/qup.trace"
LF_DEMO_HOME_SEED="$seed" LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 "$here/scripts/demo" >"$out" 2>&1 &
demo=$!

# A second installer, started while the first holds its locks (they are
# machine-wide), in a root and home of its own. The first is held stopped
# meanwhile, so that it cannot release them before the second reaches them.
first_scratch="" first_log=""
for _ in $(seq 1200); do
  if [ -z "$first_scratch" ]; then
    for child in $(pgrep -P "$demo"); do
      tls="$(tr '\0' '\n' </proc/"$child"/cmdline 2>/dev/null | sed -n 's/^--tls=//p')"
      [ -n "$tls" ] && first_scratch="$(dirname "$tls")"
    done
    first_log="$first_scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"
  fi
  [ -n "$first_scratch" ] && grep -q "LBS Lock acquired" "$first_log" 2>/dev/null && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.02
done
first_pid="$(head -n1 "$first_log" 2>/dev/null | awk -F' [|] ' '{print $3}')"
port="$(sed -n 's|^services: https://127.0.0.1:||p' "$out")"
if [ -z "$first_pid" ] || [ -z "$port" ] || ! kill -STOP "$first_pid" 2>/dev/null; then
  wait "$demo"
  fail "the first run did not reach its locks (scratch ${first_scratch:-none}, pid ${first_pid:-none}, port ${port:-none})"
fi
mkdir -p "$second/root/Users/Shared" "$second/home/Library/Logs"
touch "$second/home/Library/Logs/qup.debug"
second_code=0
TRV_ROOT="$second/root" TRV_CONSOLE_HOME="$second/home" TRV_HELPER_SOCKET="$second/helper.sock" \
  TRV_HELPER_LOG="$second/helper.log" TRV_AUTH_MODE=grant TRV_DEPLOYMENT=test TRV_SERVICES_PORT="$port" \
  TRV_CA_BUNDLE="$first_scratch/tls/test-ca.pem" \
  timeout 120 "$build/bundle/Install.app/Contents/MacOS/Install" --silent=1 >"$second/out" 2>&1 || second_code=$?
kill -CONT "$first_pid"
# The helper tool the second blessed serves in a session of its own; its log names its pid.
for pid in $(sed -n 's/^[^[]*\[\([0-9][0-9]*\)\].*/\1/p' "$second/helper.log" 2>/dev/null | sort -u); do
  tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null | grep -q "trv-helper-tool --installer=" && kill "$pid"
done
wait "$demo"
code=$?
scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$out")"
[ "$second_code" -eq 81 ] || fail "the second installer ended with $second_code: $(cat "$second/out")"
grep -q "Exit Code: 81          $" "$second/out" || fail "the second installer did not print 'Exit Code: 81' with ten blanks"
# Nothing installed: no file in its root but its logs and what the view keeps
# of the product in its shared product folder before the workflow starts.
installed="$(find "$second/root" -not -type d -not -path "$second/root/Library/Logs/*" \
  -not -path "$second/root/Users/Shared/Tarvo/Installer/Icons/*")"
[ -z "$installed" ] || fail "the second installer installed something: $installed"
[ "$code" -eq 0 ] || fail "exit code $code"
check_silent_output "$out"
root="$scratch/root" home="$scratch/home"
check_installed "$build/bundle" "$root" "$home"
# The demo ends naming that install folder (the one check_installed compared) and what it holds.
[ "$(sed -n '/^--- installed product /,$p' "$out")" = "--- installed product LFSAMPLE 1.2.0: $root/Applications/Sample
    Application.json
    Sample.app" ] || fail "the demo's last lines do not name the product's install folder"
grep -qx -- "--register=1" "$home/Tarvo Update Helper.marker" || fail "the update helper was not registered"
# The install records of the product's code, version and platform (osx10-64 is the 64-bit family).
db="$root/Library/Application Support/Tarvo/tally/qvdax.db"
[ "$(sqlite3 -readonly "$db" "SELECT Status FROM product_installation_info WHERE KorrCode='LFSAMPLE'
    AND ProductVersion='1.2.0' AND ProcessorFamily='64Bit'" 2>/dev/null)" = 1 ] ||
  fail "qvdax.db does not answer installed for LFSAMPLE 1.2.0"
platform="$(basename "$(dirname "$(ls "$build"/bundle/resources/*/TarvoDAX.dylib | head -n1)")")"
dax_log="$root/Library/Logs/TarvoDAX.log"
grep -qxF "sourcePath: $build/bundle/common/$platform" <(sed 's/^.* | TarvoDAX | //' "$dax_log") ||
  fail "TarvoDAX.dylib did not install from the bundle's common/$platform folder"
grep -qF "<property>skipQUP</property>" "$dax_log" || fail "TarvoDAX.dylib did not get skipQUP"

# The view's resources: the product's icon kept in its shared product folder,
# copied into the private folder before "UILoaded", that folder gone at the end.
log="$home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"
cmp -s "$root/Users/Shared/Tarvo/Installer/Icons/LFSAMPLE_1.0/appIcon.png" \
  "$build/bundle/resources/content/images/appIcon.png" || fail "the shared product folder lacks the product's icon"
copied_at="$(grep -n 'Copied .* to /tmp/[0-9A-F-]*/images/productIcon.png$' "$log" | head -n1 | cut -d: -f1)"
loaded_at="$(grep -n 'Sending to the workflow: UILoaded$' "$log" | head -n1 | cut -d: -f1)"
[ -n "$copied_at" ] && [ -n "$loaded_at" ] && [ "$copied_at" -lt "$loaded_at" ] ||
  fail "the product icon was not copied before UILoaded (${copied_at:-none}, ${loaded_at:-none})"
! grep -q "Failed to set access permissions for some files/directories in XRF" "$log" ||
  fail "the shared folder's permissions could not be set"
resources="$(sed -n "${copied_at}s|.* to \(/tmp/[0-9A-F-]*\)/images/productIcon.png$|\1|p" "$log")"
[ -n "$resources" ] && [ ! -e "$resources" ] || fail "the temporary resource folder ${resources:-?} is left"

# As root the helper runs as root too.
if [ "$(id -u)" -eq 0 ]; then
  grep -q "Helper effective uid: 0$" "$home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log" ||
    fail "the helper did not run with effective uid 0"
fi
# Message order, from the parent's debug lines (the log's first process is the parent).
log="$home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"
parent="$(head -n1 "$log" | awk -F' [|] ' '{print $3}')"
names="$(awk -F' [|] ' -v pid="$parent" '$3 == pid { print $NF }' "$log" |
  sed -n -e 's/^Sending to the \(workflow\|helper\): \(.*\)$/\2/p' -e 's/^Received from the helper: \(.*\)$/\1/p' \
         -e "s/^Handle message from message gateway. Message: '\([^']*\)'.*/\1/p")"
expected="UILoaded installOrvel orvelInstallProgress orvelInstallComplete launchSelfFromQVBox
  launchedSelfFromQVBoxSuccessful installQVProduct qvInstallProgress qvInstallComplete
  showLaunchingProductScreen launchQVProduct qvLaunchComplete quit"
awk -v want="$expected" 'BEGIN { n = split(want, w, /[ \n]+/); i = 1 }
  i <= n && $0 == w[i] { i++ }
  $0 == "orvelInstallProgress" && done["orvelInstallComplete"] { late = 1 }
  $0 == "qvInstallProgress" && done["qvInstallComplete"] { late = 1 }
  { done[$0] = 1 }
  END { if (i <= n) { print "missing or out of order: " w[i]; exit 1 } if (late) { print "progress after complete"; exit 1 } }' \
  <<<"$names" || fail "message order"
features="$(grep -o 'Driver features: .*' "$log")"
grep -q "<uiDisplayLanguage>[^<]" <<<"$features" && grep -q "<verifyZips>true</verifyZips>" <<<"$features" ||
  fail "the driver XML of installQVProduct lacks RequestInfo/FeaturesData with uiDisplayLanguage and verifyZips"
check_view_progress "$log"
rm -rf "$scratch" "$out" "$second" "$seed"
echo "E2EMode0Silent passed"
