#!/bin/sh
# ryx-probe against a scratch home: a save lands in the keychain stand-in and,
# with no sync running in that process, in the file store at once; a sync
# puts back a removed copy of a default key; a read answers the value; bad
# command lines print the usage and exit 2.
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

listing="$(ls -A "$store")"
for args in "store" "store save S K" "store get S" "store sync extra" "store list" "other get S K"; do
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
