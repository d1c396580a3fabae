#!/usr/bin/env bash
# Installs that sign the user in against the local identity service, end to
# end: the demo's run with trv-services' identity service and sign-in pages,
# the build's ryxu at the default helper place, every request kept in a full
# record. Scenarios:
#   embedded  the window, the system browser fails, the embedded page signs in;
#             keeps the signed-in home and identity file for the next two
#   browser   the window, the system browser (browser.py) signs in
#   silent    a silent install in the signed-in home, signed in from its token
#   offline   every identity route answers 503: a window install in a fresh
#             home goes on without sign-in, a silent one in the signed-in home
#             from the stored profile
# Usage: signin.sh BUILD SCENARIO
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1" scenario="$2"
# Installer roots below /tmp count as temporary copies: runs live in the build tree.
base="$build/e2e-signin"
fixture="$base/signed-in"
umask 077
mkdir -p "$base"
work="$(mktemp -d "$base/$scenario-XXXXXX")"
fail() {
  echo "FAIL ($scenario): $*"
  echo "--- demo"; cat "$work/out" 2>/dev/null
  echo "--- log (last lines)"; tail -n 60 "$log" 2>/dev/null
  echo "--- kept: $work"
  exit 1
}
. "$here/testing/e2e/checks.sh"

# The sample variant of the window run: no choice to make, no privacy screen.
bundle="$build/bundle"
window_bundle() {
  cp -a "$build/bundle" "$work/bundle"
  local config="$work/bundle/resources/config.xml"
  sed -i 's|<ShowInstallOptions>true</ShowInstallOptions>|<ShowInstallOptions>false</ShowInstallOptions>|
          s|<HidePIIScreen>false</HidePIIScreen>|<HidePIIScreen>true</HidePIIScreen>|' "$config"
  grep -q "<ShowInstallOptions>false</ShowInstallOptions>" "$config" || fail "the sample's UI configuration has changed"
  cmake -DLF_BUNDLE_DIR="$work/bundle" -DLF_KEY_DIR="$build/keys" -DTRV_SIGN="$build/platform/trv-sign" \
    -DTRV_CODESIGN="$build/platform/trv-codesign" -DTRV_APPINFO="$build/core/trv-appinfo" \
    -P "$here/cmake/LfSignBundle.cmake" >"$work/sign.log" 2>&1 || fail "signing the copy: $(cat "$work/sign.log")"
  bundle="$work/bundle"
}

# run <scratch> <window 0|1> <identity file> [VAR=value...]: one install in a
# scratch of its own; $code, $log and $record name its results.
run() {
  local scratch="$1" window="$2" identity="$3"
  shift 3
  mkdir -p "$scratch/root/Library/Application Support/Tarvo/RYX/RYXU" "$scratch/home/Library/Logs"
  cp "$build/identity/ryxu" "$scratch/root/Library/Application Support/Tarvo/RYX/RYXU/ryxu"
  record="$scratch/record.jsonl"
  local services="--identity=$identity --random-user --record-json=$record"
  local windowed=()
  [ "$window" = 1 ] && windowed=(LF_DEMO_WINDOW=1)
  env "$@" ${windowed[@]+"${windowed[@]}"} LF_DEMO_SCRATCH="$scratch" LF_DEMO_BUNDLE="$bundle" \
    LF_DEMO_SERVICES_ARGS="$services ${LF_SIGNIN_FAULT:-}" LF_DEMO_INGEST="$scratch/ingest.jsonl" \
    LSAN_OPTIONS="suppressions=$here/testing/lsan_gui.supp:print_suppressions=0" \
    LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=120 "$here/scripts/demo" >"$work/out" 2>&1
  code=$?
  log="$scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"
}

# The identity file's values of one kind.
values() { sed -n "s/^$2=//p" "$1"; }
# lines_with <value> [grep options]: the lines of standard input that are the
# value. Codes and tokens reach grep as a pattern file, never as arguments
# that every process can read.
lines_with() {
  local value="$1"
  shift
  grep -xF "$@" -f <(printf '%s\n' "$value")
}
# Line number of the first log line holding the text, empty when none.
at() { grep -n -m1 -F -- "$2" "$1" | cut -d: -f1; }
has() { grep -qF -- "$2" "$1"; }
# seconds <log> <first text> <later text> <min> <max>: the later text's first
# line comes min to max seconds after the first text's, by the log's times.
seconds() {
  python3 - "$@" <<'PY'
import sys, datetime
log, first, later, low, high = sys.argv[1:6]
def when(text):
    for line in open(log, encoding="utf-8", errors="replace"):
        if text in line:
            return datetime.datetime.strptime(line[:21], "%m/%d/%y %H:%M:%S:%f")
a, b = when(first), when(later)
ok = a is not None and b is not None and float(low) <= (b - a).total_seconds() <= float(high)
if not ok:
    print("between '%s' and '%s': %s" % (first, later, (b - a).total_seconds() if a and b else "missing"))
sys.exit(0 if ok else 1)
PY
}
# check_person <ingest> <user> [no-profile]: the analytics events carry the
# signed-in user. Events made before the profile was known carry no person
# GUID; from the first that carries the user's id on, every event carries it,
# and none carries another. With no-profile the profile's other members
# (country, account type) stay empty in every event.
check_person() {
  python3 - "$@" <<'PY' || fail "the analytics events do not carry the signed-in user"
import json, sys
ingest, user = sys.argv[1], sys.argv[2]
no_profile = sys.argv[3:] == ["no-profile"]
events = [e["data"] for line in open(ingest, encoding="utf-8") for e in json.loads(line)["events"]]
seen = False
for data in events:
    name = data.get("event.type", "") + "/" + data.get("event.subtype", "")
    guid = data.get("event.user_guid", "")
    seen = seen or guid == user
    if (guid and guid != user) or (seen and guid != user):
        print("event %s carries %r" % (name, guid))
        sys.exit(1)
    if no_profile and (data.get("zqd.qvbs.country_code") or data.get("zqd.qvbs.account_type")):
        print("event %s carries profile members" % name)
        sys.exit(1)
if not seen:
    print("no event carries the user:", [d.get("event.type", "") + "/" + d.get("event.subtype", "") for d in events])
    sys.exit(1)
PY
}
# accept_notice <home>: the privacy notice accepted earlier, so a silent run
# keeps sending analytics after it.
accept_notice() {
  mkdir -p "$1/Library/Preferences/Tarvo"
  printf '%s' "<prefs><property key='piiNoticeShown'>YES</property></prefs>" \
    >"$1/Library/Preferences/Tarvo/com.tarvo.lumenfield.privacynotice.xml"
}
# One line per identity request of the record: "<kind> <detail>", the
# kinds code-exchange (with its code), token (with its device token),
# installer-exchange (with its code), profile, addresses (with the target).
identity_requests() {
  python3 - "$1" <<'PY'
import json, sys, urllib.parse
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    path = urllib.parse.urlsplit(r["target"]).path
    form = dict(urllib.parse.parse_qsl(r["body"]))
    if path == "/ozm/token/v4":
        if form.get("grant_type") == "bearer_authorization_code_device":
            headers = {n.lower(): v for n, v in r["headers"]}
            print("installer-exchange", form.get("code", ""), form.get("client_id", ""),
                  headers.get("x-ozm-clientid", ""))
        elif form.get("code"):
            print("code-exchange", form["code"])
        else:
            print("token", form.get("device_token", ""))
    elif path.startswith("/ozm/profile"):
        print("profile")
    elif path.endswith("/delegation/browser/v1/urls"):
        print("addresses", r["target"])
PY
}
# The SDK's telemetry: at least one upload to its ingestion path with the
# headers of an upload, a body holding one array of at most 10 records with string
# values, the controller's system records, and, signed in, one that carries a
# bearer token.
check_telemetry() {
  python3 - "$1" "${2:-}" <<'PY' || fail "SDK telemetry"
import json, sys, urllib.parse
signed_in = sys.argv[2] == "signed-in"
uploads = bearer = 0
kinds = set()
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    if r["method"] != "POST" or urllib.parse.urlsplit(r["target"]).path != "/":
        continue
    headers = {n.lower(): v for n, v in r["headers"]}
    if headers.get("content-type") != "application/json" or headers.get("connection") != "close" \
            or not headers.get("user-agent") or not headers.get("x-api-key"):
        print("upload headers:", sorted(headers))
        sys.exit(1)
    body = json.loads(r["body"]).get("events")
    if not isinstance(body, list) or not 0 < len(body) <= 10 or not all(
            isinstance(e.get("data"), dict) and all(isinstance(v, str) for v in e["data"].values()) for e in body):
        print("upload body is no array of at most 10 records with string data")
        sys.exit(1)
    uploads += 1
    bearer += headers.get("authorization", "").startswith("Bearer ")
    kinds.update(e["data"].get("event.subcategory") for e in body)
if not uploads or (signed_in and not bearer):
    print("uploads:", uploads, "with a bearer token:", bearer)
    sys.exit(1)
# The controller's system records of every run.
missing = {"system_telemetry_platform", "system_telemetry_host"} - kinds
if missing:
    print("no records of", sorted(missing))
    sys.exit(1)
PY
}
# Secret values a log must never hold: the identity file's, and the client
# secrets and ingestion key the record shows the services received.
check_no_secrets() {
  local scratch="$1" identity="$2" secrets
  secrets="$(python3 - "$scratch/record.jsonl" "$identity" <<'PY'
import json, sys, urllib.parse
out = set()
for line in open(sys.argv[2], encoding="utf-8"):
    name, _, value = line.rstrip("\n").partition("=")
    if value and name != "auth_id":
        out.add(value)
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    for n, v in urllib.parse.parse_qsl(r["body"]):
        if n == "client_secret" and v:
            out.add(v)
    for n, v in r["headers"]:
        if n.lower() == "x-api-key" and v:
            out.add(v)
for value in sorted(out):
    print(value)
PY
)"
  [ -n "$secrets" ] || fail "no secret values to look for"
  local folders=("$scratch/home/Library/Logs" "$scratch/root/Library/Logs")
  local found
  found="$(grep -rlF -f <(printf '%s\n' "$secrets") "${folders[@]}" 2>/dev/null)"
  [ -z "$found" ] || fail "secrets in the logs: $found"
  local digest
  digest="$(printf '%s' "$(values "$identity" user_id)" | sha1sum | cut -d' ' -f1)"
  grep -rqiF -- "$digest" "${folders[@]}" || fail "no log holds the SHA-1 digest of the user's id"
}

case "$scenario" in
  embedded)
    window_bundle
    rm -rf "$fixture"
    scratch="$work/run"
    run "$scratch" 1 "$work/identity" TRV_TOOL_OPEN=/bin/false TRV_SDK_TIME_DIVISOR=300
    [ "$code" -eq 0 ] || fail "exit code $code"
    check_installed "$bundle" "$scratch/root" "$scratch/home"
    user="$(values "$work/identity" user_id)"
    [ ${#user} -ge 32 ] || fail "the identity file names no random user"
    has "$log" "Message: 'showBrowserOZMScreen'" || fail "no showBrowserOZMScreen"
    has "$log" "browserSignInFail" || fail "the view did not answer browserSignInFail"
    grep -q "Message: 'showOZMScreen'.*/signin/embedded" "$log" 2>/dev/null ||
      grep -A20 "Message: 'showOZMScreen'" "$log" | grep -q "/signin/embedded" || fail "showOZMScreen without the embedded page"
    empty="$(at "$log" "Empty Person Guid is received from RYX. The User is not logged In")"
    authorizing="$(at "$log" "Authorizing Login Workflow with Device Token and user's OZM Profile from RYX")"
    profile="$(at "$log" "Getting OZM Profile of User from RYX")"
    [ -n "$empty" ] && [ -n "$authorizing" ] && [ -n "$profile" ] && [ "$empty" -lt "$authorizing" ] &&
      [ "$empty" -lt "$profile" ] || fail "sign-in log lines missing or out of order ($empty, $authorizing, $profile)"
    # The SDK's code exchange, then the profile fetch; the answer is handed
    # over a second time, and that exchange of the spent code is refused.
    order="$(identity_requests "$record" | awk '$1 == "code-exchange" && !c { c = NR; code = $2 }
      $1 == "profile" && c && !p { p = NR } END { if (p) print code }')"
    [ -n "$order" ] || fail "no code exchange and profile fetch in order: $(identity_requests "$record")"
    values "$work/identity" code | lines_with "$order" -q || fail "the exchanged code was not one the service issued"
    exchanges="$(identity_requests "$record" | awk '$1 == "code-exchange" { print $2 }')"
    [ "$(printf '%s\n' "$exchanges" | wc -l)" = 2 ] && [ -z "$(printf '%s\n' "$exchanges" | lines_with "$order" -v)" ] ||
      fail "the code was not handed over exactly twice: $(identity_requests "$record")"
    refused="$(at "$log" "Error Code received while executing RYX Function: ProcessAuthorizationResultSync")"
    [ -n "$refused" ] && [ "$refused" -gt "$authorizing" ] || fail "the second hand-over was not refused"
    check_person "$scratch/ingest.jsonl" "$user"
    check_telemetry "$record" signed-in
    check_no_secrets "$scratch" "$work/identity"
    mkdir -p "$fixture"
    cp -a "$scratch/home" "$fixture/home"
    # A later run's log is its own.
    rm -rf "$fixture/home/Library/Logs/Lumenfield"
    cp "$work/identity" "$fixture/identity"
    ;;
  browser)
    window_bundle
    scratch="$work/run"
    run "$scratch" 1 "$work/identity" TRV_TOOL_OPEN="$here/testing/e2e/browser.py" \
      LF_BROWSER_RECORD="$work/browser.txt" TRV_SDK_TIME_DIVISOR=300
    [ "$code" -eq 0 ] || fail "exit code $code"
    opened="$(head -n1 "$work/browser.txt" 2>/dev/null)"
    [ -n "$opened" ] || fail "the browser was not opened"
    addresses="$(identity_requests "$record" | awk '$1 == "addresses" && $2 ~ /client_id=ZQ_QV_ESD_WEB/')"
    [ -n "$addresses" ] || fail "no installer address request"
    case "$opened" in */signin/browser\?session=*) ;; *) fail "the browser opened $opened" ;; esac
    exchange="$(identity_requests "$record" | awk '$1 == "installer-exchange"')"
    read -r _ otc client header <<<"$exchange"
    [ "$client" = ZQ_QV_ESD_WEB ] && [ "$header" = ZQ_QV_ESD_WEB ] || fail "installer exchange: $exchange"
    values "$work/identity" code | lines_with "$otc" -q || fail "the installer exchanged an unknown code"
    ! identity_requests "$record" | grep -q "^code-exchange" || fail "the SDK exchanged a code on the browser road"
    # The SDK stored the exchange's device token: the access-token exchange after it carries it.
    stored="$(identity_requests "$record" | awk '$1 == "installer-exchange" { x = 1 } $1 == "token" && x { print $2; exit }')"
    [ -n "$stored" ] && values "$work/identity" device_token | lines_with "$stored" -q ||
      fail "no access-token exchange with the issued device token after the installer's exchange"
    # The second hand-over: the spent code is refused and the SDK not called again.
    has "$log" "No device token for the browser sign-in code, sign in credentials are not saved" ||
      fail "the second hand-over of the browser code was not refused"
    [ "$(grep -cF "Authorizing Login Workflow with Device Token" "$log")" = 1 ] || fail "the SDK got the answer twice"
    from="$(at "$log" "current state: 43, current state pos: 0")"
    to="$(at "$log" "current state: 20, current state pos: 0")"
    [ -n "$from" ] && [ -n "$to" ] && [ "$from" -lt "$to" ] || fail "the workflow did not go from state 43 to 20"
    has "$log" "Authorizing Login Workflow with Device Token and user's OZM Profile from RYX" || fail "not signed in"
    check_person "$scratch/ingest.jsonl" "$(values "$work/identity" user_id)"
    check_telemetry "$record" signed-in
    check_no_secrets "$scratch" "$work/identity"
    ;;
  silent)
    [ -f "$fixture/identity" ] || fail "no signed-in home (run E2ESignInEmbedded first)"
    cp "$fixture/identity" "$work/identity"
    scratch="$work/run"
    mkdir -p "$scratch/home" && cp -a "$fixture/home/." "$scratch/home/"
    accept_notice "$scratch/home"
    before="$(wc -l <"$work/identity")"
    run "$scratch" 0 "$work/identity" TRV_TOOL_OPEN=/bin/false TRV_SDK_TIME_DIVISOR=300
    [ "$code" -eq 0 ] || fail "exit code $code"
    check_silent_output "$work/out"
    has "$log" "Getting OZM Profile of User from RYX" || fail "no profile fetch"
    ! has "$log" "Empty Person Guid is received from RYX. The User is not logged In" || fail "not signed in"
    ! has "$log" "Cannot show SignIn Screen as the workflow is Silent, continuing the workflow" || fail "asked to sign in"
    user="$(values "$work/identity" user_id)"
    fresh="$(tail -n +"$((before + 1))" "$work/identity" | sed -n 's/^access_token=//p')"
    [ -n "$fresh" ] || fail "the service issued no access token in this run"
    # The tokens go to python in an owner-only file (the umask is 077).
    printf '%s\n' "$fresh" >"$work/fresh-tokens"
    python3 - "$record" "$work/fresh-tokens" <<'PY' || fail "the feature-flag request lacks this run's access token"
import json, sys
fresh = set(open(sys.argv[2], encoding="utf-8").read().split())
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    if "/features" in r["target"]:
        for n, v in r["headers"]:
            if n.lower() == "authorization" and v.startswith("Bearer ") and v[7:] in fresh:
                sys.exit(0)
sys.exit(1)
PY
    check_person "$scratch/ingest.jsonl" "$user"
    check_telemetry "$record" signed-in
    check_no_secrets "$scratch" "$work/identity"
    ;;
  offline)
    [ -f "$fixture/identity" ] || fail "no signed-in home (run E2ESignInEmbedded first)"
    export LF_SIGNIN_FAULT=--identity-fault=503
    window_bundle
    scratch="$work/fresh"
    run "$scratch" 1 "$work/fresh-identity" TRV_TOOL_OPEN=/bin/false
    [ "$code" -eq 0 ] || fail "window run: exit code $code"
    seconds "$log" "current state: 43, current state pos: 0" \
      "Empty PLOVET Url received from RYX, browser sign-in failed continuing the workflow" 0 10 ||
      fail "no failed browser sign-in within 10 s of state 43"
    bundle="$build/bundle"
    cp "$fixture/identity" "$work/identity"
    scratch="$work/stored"
    mkdir -p "$scratch/home" && cp -a "$fixture/home/." "$scratch/home/"
    accept_notice "$scratch/home"
    run "$scratch" 0 "$work/identity" TRV_TOOL_OPEN=/bin/false
    [ "$code" -eq 0 ] || fail "silent run: exit code $code"
    [ "$(grep -c "Wait timed out" "$log")" = 1 ] &&
      has "$log" "Wait timed out while fetching User's OZM Profile from RYX" || fail "wait time-outs: $(grep "Wait timed out" "$log")"
    check_person "$scratch/ingest.jsonl" "$(values "$work/identity" user_id)" no-profile
    seconds "$log" "Inside initializeRYXWrapper" "The RYX Profile is initialized" 0 5 || fail "slow start from the stored profile"
    seconds "$log" "Getting OZM Profile of User from RYX" "Wait timed out while fetching User's OZM Profile from RYX" 20 25 ||
      fail "the profile wait did not end after 20 to 25 s"
    check_no_secrets "$scratch" "$work/identity"
    ;;
  *) fail "unknown scenario" ;;
esac
rm -rf "$work"
echo "PASS"
