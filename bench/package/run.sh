#!/usr/bin/env bash
# Package benchmark: the time from start to a complete extracted tree for a
# rate-capped zip asset, extracted while it downloads (pdm-fetch --type 3)
# against download-then-extract (--type 0), through the local services
# server (trv-services), which caps each connection's rate itself.
#
#   bench/package/run.sh [build-folder]     (default build-bench)
#
# Environment: RATE (bytes/s per connection, default 4000000), MIB (file data
# of the archive, default 96), RUNS (default 3), WORK (default /dev/shm).
# Needs a Release build with LF_BUILD_BENCH=ON and aria2c (`scripts/setup
# --bench`), whose download of the same bytes is the row to meet. Prints a
# Markdown table.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
fetch=$build/download/pdm-fetch
services=$build/testing/services/trv-services
rate=${RATE:-4000000}
mib=${MIB:-96}
runs=${RUNS:-3}
work=$(mktemp -d "${WORK:-/dev/shm}/lf-pdmbench.XXXXXX")
spid=
cleanup() {
  [ -n "$spid" ] && kill "$spid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for tool in "$fetch" "$services"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DLF_BUILD_BENCH=ON" >&2; exit 1; }
done

mkdir -p "$work/cdn" "$work/home"
export TRV_CONSOLE_HOME=$work/home
"$services" --cdn="$work/cdn" --rate="$rate" > "$work/port" &
spid=$!
for _ in $(seq 100); do
  port=$(sed -n 's/^port=\([0-9]*\).*/\1/p' "$work/port" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.05
done
base=http://127.0.0.1:$port/cdn

# A zip of mixed files (some compressible), its segment signature file and the manifest.
python3 - "$work/cdn" "$mib" "$base" <<'PY'
import hashlib, os, random, sys, zipfile
cdn, mib, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rnd = random.Random(9)
path = os.path.join(cdn, "asset.zip")
with zipfile.ZipFile(path, "w") as z:
    left, i = mib << 20, 0
    while left > 0:
        size = min(left, rnd.choice([4096, 65536, 1 << 20, 4 << 20]))
        data = rnd.randbytes(size) if i % 3 else (b"lumenfield " * (size // 11 + 1))[:size]
        z.writestr("d%02d/f%05d.bin" % (i % 16, i), data, zipfile.ZIP_DEFLATED if i % 3 == 0 else zipfile.ZIP_STORED)
        left -= size
        i += 1
seg = 0x200000
blob = open(path, "rb").read()
parts = [blob[o:o + seg] for o in range(0, len(blob), seg)]
segs = "".join('<segment segmentNumber="%d">%s</segment>' % (n + 1, hashlib.sha256(p).hexdigest())
               for n, p in enumerate(parts))
open(os.path.join(cdn, "validation.xml"), "w").write(
    "<validationInfo><segmentSize>%d</segmentSize><version>1.0</version><algorithm>TYPE2</algorithm>"
    "<segmentCount>%d</segmentCount><lastSegmentSize>%d</lastSegmentSize><segments>%s</segments></validationInfo>"
    % (seg, len(parts), len(parts[-1]), segs))
def manifest(actions):
    return ("<manifest><version>1</version><asset_list><asset><asset_type>ZIP</asset_type>"
            "<validation_data>%s/validation.xml</validation_data><asset_path>%s/asset.zip</asset_path>"
            "<sequence_no>1</sequence_no><asset_size>%d</asset_size>%s</asset></asset_list></manifest>"
            % (base, base, len(blob), actions))
open(os.path.join(cdn, "manifest.xml"), "w").write(
    manifest("<actions><action><name>extract</name><sequence_no>1</sequence_no></action></actions>"))
open(os.path.join(cdn, "overlapped.xml"), "w").write(manifest(""))
PY

run() {  # run <type>: seconds to a complete tree
  rm -rf "$work/op" "$work/tree" && mkdir -p "$work/op" "$work/tree"
  local start end
  start=$(date +%s.%N)
  if [ "$1" = 3 ]; then
    "$fetch" --type 3 --url "$base/overlapped.xml" --op "$work/op" --data "$work/cdn/overlapped.xml" \
      --extract "$work/tree" > "$work/log" || { cat "$work/log" >&2; exit 1; }
  else
    "$fetch" --type 0 --url "$base/manifest.xml" --op "$work/tree" > "$work/log" || { cat "$work/log" >&2; exit 1; }
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

aria() {  # the same bytes from the same server, downloaded alone
  rm -rf "$work/aria" && mkdir -p "$work/aria"
  local start end
  start=$(date +%s.%N)
  aria2c -q -x 16 -s 16 -k 1M --file-allocation=none -d "$work/aria" -o asset.zip "$base/asset.zip" || exit 1
  end=$(date +%s.%N)
  cmp -s "$work/cdn/asset.zip" "$work/aria/asset.zip" || { echo "aria2c brought other bytes" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

size=$(stat -c %s "$work/cdn/asset.zip")
echo "| road | archive MiB | rate B/s per connection | best s of $runs | median s |"
echo "|---|---|---|---|---|"
declare -A medians
for type in 0 3 aria; do
  times=()
  for _ in $(seq "$runs"); do
    if [ "$type" = aria ]; then times+=("$(aria)"); else times+=("$(run "$type")"); fi
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  best=$(echo "$sorted" | head -1)
  median=$(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
  medians[$type]=$median
  case $type in
    3) label="type 3 (extract while downloading)" ;;
    0) label="type 0 (download, then extract)" ;;
    *) label="aria2c -x16, download alone" ;;
  esac
  printf '| %s | %.1f | %s | %.2f | %.2f |\n' "$label" "$(awk -v s="$size" 'BEGIN { print s / 1048576 }')" "$rate" "$best" "$median"
done
echo
awk -v t3="${medians[3]}" -v t0="${medians[0]}" -v a="${medians[aria]}" 'BEGIN {
  printf "Type 3 to an extracted tree: %.2f x the aria2c -x16 download (goal at most 1.2: %s); type 3 %s type 0.\n",
    t3 / a, t3 <= 1.2 * a ? "met" : "NOT met", t3 < t0 ? "finishes before" : "does NOT finish before"
}'
