#!/bin/sh
# ryx-probe against a scratch home: a save lands in the keychain stand-in and,
# with no sync running in that process, in the file store at once; a sync
# puts back a removed copy of a default key; a read answers the value; the
# user record reads (user id and token digest) and deletes through the
# manager; bad command lines print the usage and exit 2.
set -eu
probe="$1/testing/identity/ryx-probe"
work="$(mktemp -d /tmp/lf-ryx-probe-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export TRV_CONSOLE_HOME="$work/home" TRV_ROOT="$work/root"
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$TRV_CONSOLE_HOME" "$TRV_ROOT"
store="$TRV_CONSOLE_HOME/Library/Group Containers/LFBUILD.com.tarvo.ryx"
fail() { echo "FAIL: $*" >&2; exit 1; }

out="$("$probe" store save "Tarvo Proxy Username" Username alice)"
[ "$out" = "status 0" ] || fail "save printed: $out"
account="$(sqlite3 "$TRV_CONSOLE_HOME/Library/Keychains/trv-user.db" \
    "select account from genp where service='Tarvo Proxy Username'")"
[ "$account" = "Username" ] || fail "keychain account: $account"
[ -f "$store/Tarvo Proxy Username" ] || fail "no file-store copy after the save"

rm "$store/Tarvo Proxy Username"
out="$("$probe" store sync)"
[ "$out" = "status 0" ] || fail "sync printed: $out"
[ -f "$store/Tarvo Proxy Username" ] || fail "the sync did not restore the copy"

out="$("$probe" store get "Tarvo Proxy Username" Username)"
[ "$out" = "status 0
alice" ] || fail "get printed: $out"

# A record written by another program of the suite: its identifier member is empty.
token="h.eyJ1c2VyX2lkIjoidS05In0.s"
record="{\"createdAt\":1,\"creatorId\":\"RYX_CREATOR_ID\",\"deviceToken\":\"$token\",\"modifiedAt\":2,\"ozmIdentifier\":\"\"}"
out="$("$probe" store save "Tarvo User Info" "User DT" "$record")"
[ "$out" = "status 0" ] || fail "record save printed: $out"
digest="$(printf '%s' "$token" | sha256sum | cut -d' ' -f1)"
out="$("$probe" record get)"
[ "$out" = "status 0
u-9
$digest" ] || fail "record get printed: $out"
out="$("$probe" record delete)"
[ "$out" = "status 0" ] || fail "record delete printed: $out"
set +e
out="$("$probe" record get)"
code=$?
set -e
[ "$out" = "status 6" ] && [ "$code" = 1 ] || fail "record get after delete printed: $out ($code)"

listing="$(ls -A "$store")"
for args in "record" "record list" "record get extra" "store" "store save S K" "store get S" "store sync extra" "store list" "other get S K"; do
    set +e
    # shellcheck disable=SC2086
    "$probe" $args >"$work/out" 2>"$work/err"
    code=$?
    set -e
    [ "$code" = 2 ] || fail "'$args' exited $code"
    grep -q '^usage: ryx-probe' "$work/err" || fail "'$args' printed no usage"
    [ ! -s "$work/out" ] || fail "'$args' printed on standard output"
done
[ "$(ls -A "$store")" = "$listing" ] || fail "a refused command line touched the store"
echo "ryx-probe store road: ok"
