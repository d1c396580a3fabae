#!/bin/sh
# The identity SDK end to end through its public front: ryx-probe against
# trv-services over TLS in the test profile's stage environment, with the
# keychain stand-in and the file store in a scratch home and the build's
# ryxu at the default helper location. A user signs in with a one-time
# code, reads principal and tokens, keeps proxy credentials and signs out;
# no secret may reach a log, the helper's trace, the probe's output or a
# file in the clear.
#   e2e.sh <ryx-probe> <trv-services> <ryxu>
# The test profile's client secret comes in LF_RYX_TEST_CLIENT_SECRET.
set -u
probe="$1"
services="$2"
ryxu="$3"
secret="${LF_RYX_TEST_CLIENT_SECRET:-}"
# The helper runner trusts only folders closed to group and others.
umask 077

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lf-ryx-e2e-XXXXXX")" || exit 1
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

H="$scratch/home"
R="$scratch/root"
trace="$scratch/ryxu.trace"
outputs="$scratch/probe-outputs"
mkdir -p "$H" "$R" "$scratch/tls"
: >"$outputs"

fail() {
    echo "FAIL: $*"
    if [ -f "$scratch/out" ]; then
        echo "--- output:"
        cat "$scratch/out"
        echo "--- errors:"
        cat "$scratch/err"
    fi
    exit 1
}
[ -n "$secret" ] || fail "LF_RYX_TEST_CLIENT_SECRET is not set"

# run <step> <exit code> <command>...: the output in $out, also kept for the secret checks.
run() {
    step="$1"
    want="$2"
    shift 2
    "$@" </dev/null >"$scratch/out" 2>"$scratch/err"
    checkRun $?
}
# run_in <text for standard input> <step> <exit code> <command>...
run_in() {
    input="$1"
    step="$2"
    want="$3"
    shift 3
    # printf is the shell's own: the text goes through a pipe, never onto a command line.
    printf '%s\n' "$input" | "$@" >"$scratch/out" 2>"$scratch/err"
    checkRun $?
}
checkRun() {
    cat "$scratch/out" >>"$outputs"
    out="$(cat "$scratch/out")"
    [ "$1" = "$want" ] || fail "$step: exit code $1, expected $want"
}
expect_line() {
    printf '%s\n' "$out" | grep -qxF -- "$1" || fail "$step: no line \"$1\""
}

# The helper runs that ryx-probe does not wait for may end after it.
wait_trace() {
    n=0
    until grep -q "^$1 " "$trace" 2>/dev/null; do
        n=$((n + 1))
        [ "$n" -le 100 ] || fail "no \"--$1\" request reached ryxu"
        sleep 0.1
    done
}

sha256() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }

keychain_has() {
    [ -f "$H/Library/Keychains/trv-user.db" ] || return 1
    [ -n "$(sqlite3 "$H/Library/Keychains/trv-user.db" "select 1 from genp where service='$1' and account='$2'")" ]
}

# ---------------------------------------------------------------------------
helper_folder="$R/Library/Application Support/Tarvo/RYX/RYXU"
mkdir -p "$helper_folder"
cp "$ryxu" "$helper_folder/ryxu" || fail "cannot place ryxu"

"$services" --port=0 --tls="$scratch/tls" --identity="$scratch/identity" >"$scratch/services.out" 2>"$scratch/services.err" &
server_pid=$!
n=0
until [ -s "$scratch/services.out" ]; do
    n=$((n + 1))
    kill -0 "$server_pid" 2>/dev/null && [ "$n" -le 100 ] || fail "trv-services did not start: $(cat "$scratch/services.err")"
    sleep 0.1
done
first="$(head -n 1 "$scratch/services.out")"
port="$(printf '%s' "$first" | sed -n 's/^port=\([0-9]*\) ca=.*/\1/p')"
ca="${first#* ca=}"
[ -n "$port" ] && [ -f "$ca" ] || fail "trv-services printed: $first"
[ "$(stat -c %a "$scratch/identity")" = 600 ] || fail "the identity file is not owner-only"
code="$(sed -n 's/^code=//p' "$scratch/identity")"
device_token="$(sed -n 's/^device_token=//p' "$scratch/identity")"
access_token="$(sed -n 's/^access_token=//p' "$scratch/identity")"
[ ${#code} -ge 32 ] && [ ${#device_token} -ge 32 ] && [ ${#access_token} -ge 32 ] || fail "identity file incomplete"
password="pw-$(od -An -tx1 -N24 /dev/urandom | tr -d ' \n')"

unset DBUS_SESSION_BUS_ADDRESS http_proxy https_proxy HTTPS_PROXY no_proxy NO_PROXY
export TRV_ROOT="$R" TRV_CONSOLE_HOME="$H" TRV_DEPLOYMENT=test TRV_SERVICES_PORT="$port" TRV_CA_BUNDLE="$ca" \
    TRV_RYXU_TRACE="$trace"
front() { "$probe" --env=2 --app=LFE2E --version=1.0 "$@"; }
record_service="Tarvo User Info (STG)"
store="$H/Library/Group Containers/LFBUILD.com.tarvo.ryx"

# Refused command lines and an address without a code store nothing.
for args in "nonsense" "token --soon" "continue c r" "proxy set" "proxy get extra" "--env=x principal" "--colour principal"; do
    # shellcheck disable=SC2086
    run "'$args'" 2 "$probe" $args
    grep -q '^usage: ryx-probe' "$scratch/err" || fail "'$args' printed no usage"
done
# Refused before the SDK was configured: not even a log in the home.
[ -z "$(ls -A "$H")" ] || fail "a refused command line wrote into the home: $(ls -A "$H")"
run_in "ryxsdk://signin/end?state=s1" "address without a code" 1 front process-result
expect_line "status 236"
keychain_has "$record_service" "User DT" && fail "a refused address stored a record"

run "signin-urls" 0 front signin-urls
expect_line "status 0"
# The service's own sign-in pages.
printf '%s\n' "$out" | grep -q "^embedded=https://127\.0\.0\.1:$port/signin/embedded?client_id=[^&]*&redirect_uri=" ||
    fail "$step: no embedded page address"
printf '%s\n' "$out" | grep -q "^browser=https://127\.0\.0\.1:$port/signin/browser?session=[0-9a-f]*\$" ||
    fail "$step: no browser page address"

run_in "ryxsdk://signin/end?code=$code" "process-result" 0 front process-result
expect_line "status 0"
wait_trace updateidentity

run "principal" 0 front principal
expect_line "user_id=U1"
expect_line "device_token_sha256=$(sha256 "$device_token")"

keychain_has "$record_service" "User DT" || fail "the keychain stand-in holds no \"$record_service\""
run "store sync" 0 "$probe" store sync
[ -f "$store/$record_service" ] || fail "no \"$record_service\" in the file store after the sync"

run "token --force" 0 front token --force
printf '%s\n' "$out" | grep -q '^members=.*access_token' || fail "token --force: no access_token member"
run "token" 0 front token
# The client's cache lives as long as its process: a new run has none.
run "cached-token" 1 front cached-token
expect_line "status 503"

run "continue token" 0 front continue lf_target_client "ryxsdk://continue/end" openid code
expect_line "jump=https://jump.example.test/lf_target_client"

run_in "$password" "proxy set" 0 front proxy set u
wait_trace proxycredentials
run "proxy get" 0 front proxy get
expect_line "user=u"
expect_line "password_sha256=$(sha256 "$password")"

# The secrets while the user is signed in. grep reads them from owner-only
# pattern files (printf is the shell's own), never from its command line.
printf '%s\n' "$device_token" "$access_token" "$code" "$password" "$secret" >"$scratch/all-secrets"
printf '%s\n' "$device_token" "$access_token" "$code" >"$scratch/tokens"
printf '%s\n' "$device_token" "$password" >"$scratch/stored-secrets"
secrets_absent() {
    grep -rqF -f "$scratch/all-secrets" "$H/Library/Logs/RYX" "$trace" && fail "$1: a secret is in the SDK log or the ryxu trace"
    grep -qF -f "$scratch/tokens" "$outputs" && fail "$1: a token or the code is in ryx-probe's output"
    found="$(grep -rlF -f "$scratch/stored-secrets" "$H")"
    [ -z "$found" ] || fail "$1: a secret in the clear in $found"
    [ -z "$(ls -A "$H/Library/Caches/TemporaryItems/" 2>/dev/null)" ] || fail "$1: a request file is left"
}
[ -d "$H/Library/Logs/RYX" ] || fail "no SDK log folder"
secrets_absent "signed in"

run "signout" 0 front signout
wait_trace signout
run "principal after signout" 1 front principal
expect_line "status 218"
keychain_has "$record_service" "User DT" && fail "the record is still in the keychain stand-in"
keychain_has "Tarvo User OS Info" "User OS Info" && fail "the OS-user item is still in the keychain stand-in"
[ -e "$store/$record_service" ] && fail "the record's copy is still in the file store"
[ -e "$store/Tarvo User OS Info" ] && fail "the OS-user item's copy is still in the file store"

# The helper saw names and lengths only.
for mode in updateidentity proxycredentials signout; do
    grep -q "^$mode caller=" "$trace" || fail "no $mode line in the ryxu trace"
done
grep -vqE '^[a-z]+ caller=[^ ]+( [A-Za-z_]+=[0-9]+)*$' "$trace" && fail "a ryxu trace line carries more than names and lengths"
secrets_absent "signed out"

run "reset" 0 front reset
echo "identity SDK end to end: ok"
