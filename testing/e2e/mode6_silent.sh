#!/usr/bin/env bash
# The silent package download, end to end: the demo's run on an existing
# build (BUILD) with a package description of the test's own naming the
# demo's server, twice into one download folder, then what a user would find.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
work="$(mktemp -d /tmp/lumenfield-mode6-XXXXXX)"
out="$work/out"
scratches=()
fail() { echo "FAIL: $*"; cat "$out" 2>/dev/null; rm -rf "$work" "${scratches[@]}"; exit 1; }
. "$here/testing/e2e/checks.sh"

size=300000
downloads="$work/Downloads"
mkdir -p "$downloads"
# The description names the server before it starts: the demo's server takes this port.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
url="https://127.0.0.1:$port/bytes?size=$size"
expiry=$((($(date +%s) + 3600) * 1000))
cat >"$work/package.json" <<EOF
{"packageName": "Sample Package", "packageId": "1.0", "expiryTimestamp": "$expiry",
 "downloadUrl": "$url", "headUrl": "$url", "downloadFileSize": "$size", "downloadFileName": "sample.bin"}
EOF

run_demo() {
  : >"$work/record"
  TRV_SERVICES_PORT="$port" LF_DEMO_ARGS="--embeddedData=$work/package.json --downloadDir=$downloads" \
    LF_DEMO_RECORD="$work/record" LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=120 \
    "$here/scripts/demo" >"$out" 2>&1
  code=$?
  scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$out")"
  [ -n "$scratch" ] && scratches+=("$scratch")
  [ "$code" -eq 0 ] || fail "exit code $code"
  check_silent_exit "$out"
  [ "$(silent_program_output "$out" | tail -n1 | sed 's/^.*\r//')" = "Exit Code: 0          " ] ||
    fail "the output does not end with 'Exit Code: 0' and ten blanks"
  # One whole-file GET that asks for gzip.
  gets="$(grep '^GET /bytes ' "$work/record")"
  [ "$(grep -c . <<<"$gets")" -eq 1 ] || fail "not one GET of the package: $gets"
  grep -qi "Accept-Encoding: gzip" <<<"$gets" || fail "the GET does not ask for gzip: $gets"
  grep -qi "; Range: \|| Range: " <<<"$gets" && fail "the GET asks for a range: $gets"
  log="$scratch/home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"
}

# The served bytes, from a server of the test's own.
coproc "$build/testing/services/trv-services" --port=0
read -r first <&"${COPROC[0]}"
reference_port="$(sed -n 's/^port=\([0-9]*\) .*/\1/p' <<<"$first")"
python3 -c 'import sys, urllib.request; open(sys.argv[2], "wb").write(urllib.request.urlopen(sys.argv[1]).read())' \
  "http://127.0.0.1:$reference_port/bytes?size=$size" "$work/served"
kill "$COPROC_PID"
wait "$COPROC_PID" 2>/dev/null
[ "$(stat -c %s "$work/served" 2>/dev/null)" = "$size" ] || fail "no reference bytes from the server"

run_demo
cmp -s "$work/served" "$downloads/sample.bin" || fail "the downloaded package differs from the served one"

# Again, with the name taken: a free numbered name.
run_demo
cmp -s "$work/served" "$downloads/sample(1).bin" || fail "the second download is not sample(1).bin"
grep -q "<packageName>Sample Package</packageName>" "$log" ||
  fail "showDownloadFinishScreen does not carry the package name"
left="$(ls -A "$downloads")"
[ "$left" = "$(printf 'sample(1).bin\nsample.bin')" ] || fail "the download folder holds more: $left"
rm -rf "$work" "${scratches[@]}"
echo "E2EMode6Silent passed"
