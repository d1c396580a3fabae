#!/usr/bin/env bash
# An interactive install of the sample product clicked through the real
# window: the demo's window mode on a copy of the sample that asks for the
# install options and shows the finish screen, with the project's
# view-automation library in the maker's folder running a step script.
# Usage: mode0_interactive.sh BUILD install|german|retry|cancel|stuck|keyboard|installdir|lost-page|lost-page-thrice
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1" scenario="$2"
scratch="$(mktemp -d /tmp/lumenfield-interactive-XXXXXX)"
root="$scratch/root" home="$scratch/home" apps="$scratch/Apps"
logs="$home/Library/Logs/Lumenfield/Orvel/TarvoDownload"
log="$logs/QVInstaller.log" out="$logs"
demo=""
# The run's installers: Install processes of this run's system root.
run_installers() {
  local d
  for d in /proc/[0-9]*; do
    { tr '\0' '\n' <"$d/cmdline"; } 2>/dev/null | head -n1 | grep -q '/Install\.app/Contents/MacOS/Install$' || continue
    { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -qxF "TRV_ROOT=$root" && echo "${d#/proc/}"
  done
  return 0
}
# Every process that carries this run's root: installers, helper tool, X server's client.
run_processes() {
  local d
  for d in /proc/[0-9]*; do
    [ "${d#/proc/}" = "$$" ] && continue
    { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -qxF "TRV_ROOT=$root" && echo "${d#/proc/}"
  done
  return 0
}
fail() {
  echo "FAIL ($scenario): $*"
  echo "--- result.txt"; cat "$out/result.txt" 2>/dev/null
  echo "--- view tester"; cat "$out/viewtester.log" 2>/dev/null
  echo "--- demo"; cat "$scratch/out" 2>/dev/null
  echo "--- log (last lines)"; tail -n 80 "$log" 2>/dev/null
  echo "--- kept: $scratch"
  exit 1
}
. "$here/testing/e2e/checks.sh"

# The sample variant: install options shown, the finish screen before the launch.
cp -a "$build/bundle" "$scratch/bundle"
config="$scratch/bundle/resources/config.xml"
sed -i 's|<SkipLaunch>false</SkipLaunch>|<SkipLaunch>true</SkipLaunch>|
        s|<HidePIIScreen>false</HidePIIScreen>|<HidePIIScreen>true</HidePIIScreen>|' "$config"
grep -q "<ShowInstallOptions>true</ShowInstallOptions>" "$config" && grep -q "<SkipLaunch>true</SkipLaunch>" "$config" ||
  fail "the sample's UI configuration has changed: $(cat "$config")"
# The install road copies a large file too: the bar moves while it is copied.
[ "$scenario" = install ] && head -c 4194304 /dev/zero >"$scratch/bundle/products/SampleProduct/large.bin"
cmake -DLF_BUNDLE_DIR="$scratch/bundle" -DLF_KEY_DIR="$build/keys" -DTRV_SIGN="$build/platform/trv-sign" \
  -DTRV_CODESIGN="$build/platform/trv-codesign" -DTRV_APPINFO="$build/core/trv-appinfo" \
  -P "$here/cmake/LfSignBundle.cmake" >"$scratch/sign.log" 2>&1 || fail "signing the copy: $(cat "$scratch/sign.log")"

# The library in the maker's folder as an administrator would place it.
maker="$root/Library/Application Support/Tarvo"
(umask 022 && mkdir -p "$maker" "$logs" "$apps")
chmod 0755 "$maker" && install -m 0644 "$build/testing/viewtester/HTMLViewTester.dylib" "$maker/"
touch "$home/Library/Logs/qup.debug"

# The step scripts; the error and cancel roads start as the install does.
opening="expect showInstallOptionScreen 120
value showInstallOptionScreen-language de_DE
click showInstallOptionScreen-change
choose-folder $apps
expect-value showInstallOptionScreen-location $apps 30
click showInstallOptionScreen-continue
expect showMainScreen"
knobs=()
case "$scenario" in
  install) steps="$opening
expect-title 10 Lumenfield Sample & Tools Installer
expect-text showMainScreen-title 10 Installing Lumenfield Sample & Tools
shot progress
expect showInstallFinishScreen 300
expect-text showInstallFinishScreen-text 10 Lumenfield Sample & Tools is ready to use.
shot final
click showInstallFinishScreen-launch
expect showLaunchingProductScreen" ;;
  german) knobs=(LANG=de_DE.UTF-8)
    steps="$opening
expect-title 10 Lumenfield Sample & Tools-Installationsprogramm
expect-text showMainScreen-title 10 Lumenfield Sample & Tools wird installiert
expect showInstallFinishScreen 300
expect-text showInstallFinishScreen-text 10 Lumenfield Sample & Tools ist einsatzbereit.
click showInstallFinishScreen-close" ;;
  # The page's process ended once on the options screen: it comes back with the folder.
  lost-page) steps="expect showInstallOptionScreen 120
click showInstallOptionScreen-change
choose-folder $apps
expect-value showInstallOptionScreen-location $apps 30
end-web-process
expect showInstallOptionScreen 15
expect-value showInstallOptionScreen-location $apps 15
value showInstallOptionScreen-language de_DE
click showInstallOptionScreen-continue
expect showInstallFinishScreen 300
click showInstallFinishScreen-close" ;;
  lost-page-thrice) steps="expect showInstallOptionScreen 120
end-web-process
expect showInstallOptionScreen 15
end-web-process
expect showInstallOptionScreen 15
end-web-process" ;;
  retry) knobs=(TRV_QVIM_FAIL_ONCE=119:resumable)
    steps="$opening
expect showErrorAlert
shot error
click showErrorAlert-retry
expect showInstallFinishScreen 300
shot final
click showInstallFinishScreen-close" ;;
  cancel) knobs=(TRV_QVIM_HOLD="$scratch/holding")
    steps="$opening
expect-file $scratch/holding 120
close-window
expect showQuitConfirmation
click showQuitConfirmation-no
expect showMainScreen
close-window
expect showQuitConfirmation
click showQuitConfirmation-yes" ;;
  stuck) steps="expect noSuchScreen 5" ;;
  # The options by keyboard, in German: dialogs keep the focus, Escape and
  # Return answer them, nothing behind them is pressed.
  keyboard) knobs=(LANG=de_DE.UTF-8)
    steps="expect showInstallOptionScreen 120
expect-value showInstallOptionScreen-location Standardspeicherort 10
click showInstallOptionScreen-cancel
expect-focus showQuitConfirmation-yes 10
key Tab
expect-focus showQuitConfirmation-no 5
key Tab
expect-focus showQuitConfirmation-yes 5
key Tab
expect-focus showQuitConfirmation-no 5
key Tab
expect-focus showQuitConfirmation-yes 5
key Tab
expect-focus showQuitConfirmation-no 5
key Tab
expect-focus showQuitConfirmation-yes 5
key ISO_Left_Tab
expect-focus showQuitConfirmation-no 5
key ISO_Left_Tab
expect-focus showQuitConfirmation-yes 5
key Escape
expect showInstallOptionScreen 10
expect-focus showInstallOptionScreen-continue 5
click showInstallOptionScreen-cancel
expect-focus showQuitConfirmation-yes 10
key Tab Return
expect showInstallOptionScreen 10
click showInstallOptionScreen-change
choose-folder /
expect showWarningAlert 30
expect-focus showWarningAlert-close 5
key Tab
expect-focus showWarningAlert-close 5
key Escape
expect showInstallOptionScreen 10
click showInstallOptionScreen-change
choose-folder $apps
expect-value showInstallOptionScreen-location $apps 30
click showInstallOptionScreen-continue
expect showInstallFinishScreen 300
click showInstallFinishScreen-close" ;;
  # A folder from the command line is shown before any choice and gets the product.
  installdir) knobs=(LF_DEMO_ARGS=--installDir=$apps)
    steps="expect showInstallOptionScreen 120
expect-value showInstallOptionScreen-location $apps 10
click showInstallOptionScreen-continue
expect showInstallFinishScreen 300
click showInstallFinishScreen-close" ;;
  *) fail "unknown scenario" ;;
esac
printf '%s\n' "$steps" >"$scratch/steps.txt"

# The run, bounded: ended as soon as the script has failed, or at 5 minutes.
ingest="$scratch/ingest.jsonl"
env ${knobs[@]+"${knobs[@]}"} TRV_VIEW_TESTER_SCRIPT="$scratch/steps.txt" TRV_VIEW_TESTER_OUT="$out" \
  LSAN_OPTIONS="suppressions=$here/testing/lsan_gui.supp:print_suppressions=0" \
  LF_DEMO_WINDOW=1 LF_DEMO_BUNDLE="$scratch/bundle" LF_DEMO_SCRATCH="$scratch" LF_DEMO_NO_BUILD=1 \
  LF_DEMO_INGEST="$ingest" LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=300 "$here/scripts/demo" >"$scratch/out" 2>&1 &
demo=$!
started=$(date +%s) ended_early=""
while kill -0 "$demo" 2>/dev/null; do
  if grep -q '^FAIL' "$out/result.txt" 2>/dev/null || [ $(( $(date +%s) - started )) -ge 300 ]; then
    ended_early="$(date +%s)"
    for pid in $(run_installers); do kill "$pid" 2>/dev/null; done
    break
  fi
  sleep 0.2
done
wait "$demo"
code=$?
# Nothing of the run is left running.
for _ in $(seq 50); do [ -z "$(run_processes)" ] && break; sleep 0.1; done
left="$(run_processes)"
[ -z "$left" ] || { for pid in $left; do kill "$pid" 2>/dev/null; done; fail "processes of the run are left: $left"; }

if [ "$scenario" = stuck ]; then
  grep -qx "FAIL 1: expect noSuchScreen 5 .*" "$out/result.txt" || fail "result.txt does not name the failed line"
  [ -n "$ended_early" ] && [ $(( ended_early - started )) -lt 200 ] || fail "the run was not ended early"
  [ $(( $(date +%s) - ended_early )) -lt 30 ] || fail "the run took long to end after the failed step"
  rm -rf "$scratch"
  echo "PASS"
  exit 0
fi

[ "$(cat "$out/result.txt" 2>/dev/null)" = PASS ] || fail "the step script did not pass"
if [ "$scenario" = lost-page-thrice ]; then
  [ "$code" -eq 1 ] || fail "exit code $code after the third lost page"
  [ -z "$ended_early" ] && [ $(( $(date +%s) - $(stat -c %Y "$out/result.txt") )) -lt 30 ] ||
    fail "the run did not end within 30 s of the third lost page"
  grep -q "The main page was lost too often; the run ends." "$log" || fail "no log line of the run's end"
  resources="$(grep -o '/tmp/[0-9A-F-]\{36\}/content\.html' "$log" | head -n1)"
  resources="${resources%/content.html}"
  [ -n "$resources" ] || fail "the resource folder is not in the log"
  [ ! -e "$resources" ] || fail "the resource copy $resources is left"
  rm -rf "$scratch"
  echo "PASS"
  exit 0
fi
[ "$code" -eq 0 ] || fail "exit code $code"
# Names as the product's files write them: shown as text, escaped at most once in the messages.
! grep -q "Send message to view. .*&amp;amp;" "$log" || fail "a message to the view escapes a name twice"
grep "Send message to view. Message: 'initialize'" "$log" | grep -qF '"entityName":"Lumenfield Sample & Tools"' ||
  fail "initialize does not name the product as written"

# A picture of the page: the main view's size, more than one colour, on the screen named.
check_shot() {
  local name="$1" screen="$2" line measure
  line="$(grep " shot $name screen=" "$out/viewtester.log" | tail -n1)"
  grep -q " screen=$screen size=" <<<"$line" || fail "$name.png was not taken on $screen: $line"
  measure="$("$build/testing/viewtester/trv-png-measure" "$out/$name.png")" || fail "$name.png is no picture"
  [ "$measure" = "${line##*size=} 2" ] || fail "$name.png measures '$measure', the view is ${line##*size=}"
}

db="$root/Library/Application Support/Tarvo/tally/qvdax.db"
installed_status() {
  sqlite3 -readonly "$db" "SELECT Status FROM product_installation_info WHERE KorrCode='LFSAMPLE'
    AND ProductVersion='1.2.0' AND ProcessorFamily='64Bit'" 2>/dev/null
}
parent="$(head -n1 "$log" | awk -F' [|] ' '{print $3}')"
# The parent's lines, one a message: what it sent and received on every side.
parent_messages() {
  awk -F' [|] ' -v pid="$parent" '$3 == pid { print $NF }' "$log" |
    sed -n -e "s/^Send message to view. Message: '\([^']*\)'.*/\1/p" \
           -e "s/^Handle message from view. Message: '\([^']*\)'.*/\1/p" \
           -e "s/^Send message to message gateway. Message: '\([^']*\)'.*/\1/p" \
           -e "s/^Handle message from message gateway. Message: '\\(quit\\)'.*/\\1/p" \
           -e 's/^Sending to the \(workflow\|helper\): \(.*\)$/\2/p' -e 's/^UI loaded$/UI_loaded/p'
}
in_order() {
  awk -v want="$1" 'BEGIN { n = split(want, w, /[ \n]+/); i = 1 } i <= n && $0 == w[i] { i++ }
    END { if (i <= n) { print w[i]; exit 1 } }' <<<"$(parent_messages)"
}
engine_got_choices() {
  grep -q "zqim_UserAction: operation '$1', mode [0-9]*, field 7 set, field 9 set" "$log" ||
    fail "the engine's $1 lacks the install location or language"
  [ "$(sqlite3 -readonly "$db" "SELECT Status FROM product_installation_info WHERE KorrCode='LFSAMPLE'" 2>/dev/null)" = 1 ] ||
    fail "qvdax.db does not answer installed for LFSAMPLE 1.2.0"
}
continue_data() {
  # The data as the mediator logs it: XML over the following lines.
  awk "/Handle message from view. Message: 'installOptionsContinueClicked' MessageData: /{on=1} on{print} on && /'\$/{exit}" "$log"
}

# What every road that installs shows: the choices reached the page's
# message, the workflow and the engine, and the product is in the chosen folder.
check_choices() {
  local data
  data="$(continue_data)"
  grep -qF "<installLocation>$apps</installLocation>" <<<"$data" && grep -qF "<installLanguage>de_DE</installLanguage>" <<<"$data" ||
    fail "installOptionsContinueClicked lacks the chosen folder or language: ${data:-none}"
  engine_got_choices install
}
check_in_apps() {
  local dir
  dir="$(find "$apps" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  { diff -r "$scratch/bundle/products/SampleProduct" "$apps" >/dev/null 2>&1 ||
    { [ -n "$dir" ] && diff -r "$scratch/bundle/products/SampleProduct" "$dir" >/dev/null; }; } ||
    fail "the product's files are not in $apps: $(find "$apps" | head -n 20)"
}

case "$scenario" in
  german | lost-page)
    check_choices
    check_in_apps
    ;;
  install)
    missing="$(in_order "UI_loaded UILoaded showInstallOptionScreen installOptionsContinueClicked showMainScreen
      showInstallFinishScreen qvLaunchProduct showLaunchingProductScreen quit")" || fail "message order: $missing missing or late"
    check_choices
    check_in_apps
    check_view_progress "$log"
    moving="$(view_progress_values "$log" | awk '$1 > 30 && $1 < 100' | sort -u | wc -l)"
    [ "$moving" -ge 30 ] || fail "only $moving distinct progress values between 31 and 99"
    check_shot final showInstallFinishScreen
    [ -f "$home/Sample.marker" ] || fail "the product was not launched"
    ;;
  retry)
    alert="$(grep "Send message to view. Message: 'showErrorAlert' MessageData: " "$log" | head -n1)"
    for pair in '"errorType":"ProductInstallationnetworkUnavailableRetry"' \
                '"errorTitle":"ProductInstallationTitlegenericHTTPError"' '"errorCode":"119"' '"showRetry":"true"'; do
      grep -qF "$pair" <<<"$alert" || fail "showErrorAlert lacks $pair: ${alert:-none}"
    done
    check_shot error showErrorAlert
    missing="$(in_order "installQVProduct showErrorAlert retryClicked retryQVProduct showInstallFinishScreen quit")" ||
      fail "message order: $missing missing or late"
    check_choices
    check_in_apps
    python3 - "$ingest" <<'PY' || fail "the ingestion service has not one product error event with error 119"
import json, sys
found = 0
for line in open(sys.argv[1], encoding="utf-8"):
    for event in json.loads(line)["events"]:
        data = event["data"]
        if (data.get("event.type"), data.get("event.subtype"), data.get("event.error_code")) == \
                ("error", "errorproduct", "119"):
            found += 1
sys.exit(0 if found == 1 else 1)
PY
    ;;
  keyboard)
    missing="$(in_order "showInstallOptionScreen showQuitConfirmation quitConfirmationNoClicked showQuitConfirmation
      quitConfirmationNoClicked showWarningAlert warningCloseClicked installOptionsContinueClicked showInstallFinishScreen
      quit")" || fail "message order: $missing missing or late"
    [ "$(grep -c "Handle message from view. Message: 'installOptionsContinueClicked'" "$log")" = 1 ] ||
      fail "the page sent installOptionsContinueClicked more than once"
    data="$(continue_data)"
    grep -qF "<installLocation>$apps</installLocation>" <<<"$data" || fail "the chosen folder was not sent: ${data:-none}"
    check_in_apps
    ;;
  installdir)
    data="$(continue_data)"
    grep -qF "<installLocation>$apps</installLocation>" <<<"$data" ||
      fail "the command line's folder was not the answer: ${data:-none}"
    engine_got_choices install
    check_in_apps
    ;;
  cancel)
    missing="$(in_order "installQVProduct showQuitConfirmation quitConfirmationNoClicked
      showQuitConfirmation quitConfirmationYesClicked cancelQVProduct showQuittingScreen quit")" ||
      fail "message order: $missing missing or late"
    [ -z "$(find "$apps" -mindepth 1 | head -n1)" ] || fail "files of the product remain in $apps: $(find "$apps" | head)"
    [ -z "$(installed_status)" ] || fail "qvdax.db still records the product"
    python3 - "$ingest" <<'PY' || fail "the ingestion service has no cancel event"
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    for event in json.loads(line)["events"]:
        data = event["data"]
        if (data.get("event.type"), data.get("event.subtype")) == ("error", "cancel"):
            sys.exit(0)
sys.exit(1)
PY
    ;;
esac
rm -rf "$scratch"
echo "PASS"
