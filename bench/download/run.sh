#!/usr/bin/env bash
# Download benchmark: dle-fetch beside aria2c and curl against the local
# services server (trv-services), which caps each connection's rate itself.
#
#   bench/download/run.sh [build-folder]     (default build-bench)
#
# Environment: RATE (bytes/s per connection, default 10000000), RUNS (timed
# runs per case, default 5), SMALL_MIB (256), LARGE_MIB (1024), WORK (a tmpfs
# folder, default /dev/shm). Needs a Release build with LF_BUILD_BENCH=ON and
# `scripts/setup --bench` (aria2, curl, GNU time). Prints a Markdown table.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
fetch=$build/download/dle-fetch
services=$build/testing/services/trv-services
rate=${RATE:-10000000}
runs=${RUNS:-5}
small=${SMALL_MIB:-256}
large=${LARGE_MIB:-1024}
work=$(mktemp -d "${WORK:-/dev/shm}/lf-dlbench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

for tool in "$fetch" "$services"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DLF_BUILD_BENCH=ON" >&2; exit 1; }
done
for tool in aria2c curl python3 cmp /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup --bench" >&2; exit 1; }
done

mkdir -p "$work/cdn" "$work/out" "$work/home"
export TRV_CONSOLE_HOME=$work/home
head -c $((small * 1048576)) /dev/urandom > "$work/cdn/small.bin"
head -c $((large * 1048576)) /dev/urandom > "$work/cdn/large.bin"

# start_server <rate> <record>: sets port and spid; every request is
# appended to the record file as it arrives.
start_server() {
  "$services" --cdn="$work/cdn" --rate="$1" --record="$2" > "$work/port.$1" &
  spid=$!
  pids+=("$spid")
  for _ in $(seq 100); do
    port=$(sed -n 's/^port=\([0-9]*\).*/\1/p' "$work/port.$1" 2>/dev/null || true)
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "trv-services did not start" >&2
  exit 1
}

results=$work/results.txt
: > "$results"

# measure <label> <file> <command...>: one warm-up, then timed runs; each
# output is compared with the served file and removed.
measure() {
  local label=$1 file=$2
  shift 2
  local ok=yes
  for i in $(seq 0 "$runs"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    local t
    timed "$@" || ok=no
    t=$(tail -n 1 "$work/time")
    cmp -s "$work/cdn/$file" "$work/out/$file" || ok=no
    [ "$i" -gt 0 ] && echo "$label|$file|$t|$ok" >> "$results"
  done
  rm -rf "$work/out" && mkdir -p "$work/out"
}

# timed <command...>: runs it under GNU time; $work/time ends with
# "seconds user system peak-KiB" (the largest resident set of the run).
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
    bash -c "$(declare -p fetch work); $(declare -f dle aria curlget); $(printf '%q ' "$@")" > /dev/null 2>&1
}

dle() {  # dle-fetch on the capped or uncapped server
  "$fetch" --url "http://127.0.0.1:$1/cdn/$2" --dir "$work/out" "${@:3}"
}
aria() {
  aria2c -q -x "$3" -s "$3" -k 1M --file-allocation=none --allow-overwrite=true -d "$work/out" -o "$2" \
    "http://127.0.0.1:$1/cdn/$2"
}
curlget() { curl -sS -o "$work/out/$2" "http://127.0.0.1:$1/cdn/$2"; }

# Capped: 256 MiB at N = 4 and 16 connections.
start_server "$rate" "$work/capped.log"
capped=$port
measure "dle-fetch N=4 (Quintor)" small.bin dle "$capped" small.bin --threads 4 --quintor --no-ramp-up
measure "dle-fetch N=16 (Quintor, new algorithm)" small.bin dle "$capped" small.bin --threads 16 --quintor \
  --new-algorithm --no-ramp-up
measure "dle-fetch N=16 default road (10 ms between reads)" small.bin dle "$capped" small.bin --threads 16 \
  --new-algorithm --no-ramp-up
# The connections one download opens: the server records each it accepts.
before=$(grep -c ' accepted$' "$work/capped.log" || true)
rm -rf "$work/out" && mkdir -p "$work/out"
dle "$capped" small.bin --threads 16 --quintor --new-algorithm --no-ramp-up > /dev/null 2>&1 || true
connections=$(( $(grep -c ' accepted$' "$work/capped.log" || true) - before ))
measure "aria2c -x4" small.bin aria "$capped" small.bin 4
measure "aria2c -x16" small.bin aria "$capped" small.bin 16
measure "curl" small.bin curlget "$capped" small.bin

# Kill -9 at about half the file, then the same command again.
kill_row() {
  local label=$1 half=$2
  shift 2
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$@" > /dev/null 2>&1 &
  local p=$!
  sleep "$half"
  kill -9 "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
  # The records left by the killed run, and the server's log from here on.
  python3 - "$work/out/small.bin.zebdownload.zebd" > "$work/records" <<'EOF'
import sys
try:
    data = open(sys.argv[1], 'rb').read()
except OSError:
    sys.exit(0)
n = (len(data) - 18) // 21
for i in range(n):
    rec = data[18 + 21 * i:18 + 21 * i + 21].strip(b' \n\0')
    if rec.isdigit():
        print(i, int(rec))
EOF
  local before
  before=$(wc -l < "$work/capped.log")
  local t ok=yes
  t=$( { TIMEFORMAT='%R %U %S'; time "$@" > /dev/null 2>&1; } 2>&1 ) || ok=no
  cmp -s "$work/cdn/small.bin" "$work/out/small.bin" || ok=no
  tail -n +$((before + 1)) "$work/capped.log" > "$work/second.log"
  local again
  again=$(python3 - "$work/records" "$work/second.log" $((2 * 1048576)) <<'EOF'
import sys
records = {}
for line in open(sys.argv[1]):
    i, b = line.split()
    records[int(i)] = int(b)
segment = int(sys.argv[3])
again = 0
total = 0
import re
for line in open(sys.argv[2]):
    m = re.search(r'Range: bytes=(\d+)-(\d+)', line)
    if not line.startswith('GET ') or not m:
        continue
    first, last = int(m.group(1)), int(m.group(2))
    if last - first == 1:
        continue  # the range probe
    total += last - first + 1
    # Bytes of this range that the records already held.
    pos = first
    while pos <= last:
        i = pos // segment
        held_end = i * segment + records.get(i, 0)
        seg_end = min(last, (i + 1) * segment - 1)
        if pos < held_end:
            again += min(held_end - 1, seg_end) - pos + 1
        pos = seg_end + 1
print(f"{again} of {total} asked" if records else f"no records ({total} asked)")
EOF
)
  echo "$label|small.bin|$t|$ok|$again" >> "$work/kill.txt"
}
: > "$work/kill.txt"
half=$(python3 -c "print(round($small * 1048576 / (16 * $rate) / 2, 2))")
# The programs themselves (not shell functions), so that kill -9 reaches them.
kill_row "dle-fetch N=16 kill -9 at half, second run" "$half" "$fetch" --url "http://127.0.0.1:$capped/cdn/small.bin" \
  --dir "$work/out" --threads 16 --quintor --new-algorithm --no-ramp-up
kill_row "aria2c -x16 kill -9 at half, second run" "$half" aria2c -q -x 16 -s 16 -k 1M --file-allocation=none \
  -d "$work/out" -o small.bin "http://127.0.0.1:$capped/cdn/small.bin"

# Uncapped: 1 GiB.
start_server 0 "$work/free.log"
free=$port
measure "dle-fetch N=1 uncapped (Quintor)" large.bin dle "$free" large.bin --threads 1 --quintor --no-ramp-up
measure "dle-fetch N=4 uncapped (Quintor)" large.bin dle "$free" large.bin --threads 4 --quintor --no-ramp-up
measure "dle-fetch N=16 uncapped (Quintor, new algorithm)" large.bin dle "$free" large.bin --threads 16 --quintor \
  --new-algorithm --no-ramp-up
measure "curl uncapped" large.bin curlget "$free" large.bin
measure "aria2c -x1 uncapped" large.bin aria "$free" large.bin 1
measure "aria2c -x4 uncapped" large.bin aria "$free" large.bin 4
measure "aria2c -x16 uncapped" large.bin aria "$free" large.bin 16

python3 - "$results" "$work/kill.txt" "$rate" "$runs" "$small" "$large" "$connections" <<'EOF'
import statistics, sys
rows, order = {}, []
for line in open(sys.argv[1]):
    label, file, t, ok = line.strip().split('|')
    real, user, sys_, kib = (float(x) for x in t.split())
    if label not in rows:
        rows[label] = {'file': file, 'real': [], 'user': [], 'sys': [], 'rss': [], 'ok': True}
        order.append(label)
    r = rows[label]
    r['real'].append(real); r['user'].append(user); r['sys'].append(sys_); r['rss'].append(kib / 1024)
    r['ok'] &= ok == 'yes'
rate = int(sys.argv[3])
segment_mib = 2
print(f"Per-connection cap C = {rate / 1e6:g} MB/s; {sys.argv[4]} timed runs after one warm-up; medians.\n")
print("| case | file | seconds | MB/s | user s | sys s | peak RSS MiB | vs aria2c same N | vs curl | cmp | goals |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
def mbps(label):
    r = rows[label]
    mib = int(sys.argv[5]) if r['file'] == 'small.bin' else int(sys.argv[6])
    return mib * 1048576 / 1e6 / statistics.median(r['real'])
def threads(label):
    for n in (16, 4, 1):
        if f'N={n} ' in label + ' ' or f'-x{n} ' in label + ' ':
            return n
    return None
peer, cpu = {}, {}
for label in order:
    kind = 'small' if rows[label]['file'] == 'small.bin' else 'large'
    r = rows[label]
    if label.startswith('aria2c'):
        peer[(kind, threads(label))] = mbps(label)
        cpu[(kind, threads(label))] = statistics.median(u + s for u, s in zip(r['user'], r['sys']))
    if label.startswith('curl'):
        peer[(kind, 'curl')] = mbps(label)
for label in order:
    r = rows[label]
    kind = 'small' if r['file'] == 'small.bin' else 'large'
    n = threads(label)
    speed = mbps(label)
    a = peer.get((kind, n))
    c = peer.get((kind, 'curl'))
    fa = f"{speed / a:.2f}" if a and not label.startswith('aria2c') else ''
    fc = f"{speed / c:.2f}" if c and not label.startswith('curl') else ''
    rss = max(r['rss'])
    goals = []
    if label.startswith('dle-fetch') and 'default road' not in label and n:
        # Speed goals, CPU no more than aria2c's at the same N, bounded memory.
        if kind == 'small' and n == 16:
            goals.append(('>= 0.95 N C', speed >= 0.95 * n * rate / 1e6))
            if a: goals.append(('>= aria2c', speed >= a))
        if kind == 'large' and c:
            goals.append(('>= 0.9 curl' if n == 1 else '>= curl', speed >= (0.9 if n == 1 else 1.0) * c))
        if (kind, n) in cpu:
            goals.append(('CPU <= aria2c', statistics.median(u + s for u, s in zip(r['user'], r['sys'])) <= cpu[(kind, n)]))
        goals.append((f'RSS <= {64 + 2 * n * segment_mib} MiB', rss <= 64 + 2 * n * segment_mib))
    text = '; '.join(f"{g} {'met' if ok else 'NOT met'}" for g, ok in goals)
    print(f"| {label} | {r['file']} | {statistics.median(r['real']):.2f} | {speed:.1f} | "
          f"{statistics.median(r['user']):.2f} | {statistics.median(r['sys']):.2f} | {rss:.0f} | {fa} | {fc} | "
          f"{'identical' if r['ok'] else 'DIFFERENT'} | {text} |")
print()
segments = int(sys.argv[5]) // segment_mib
print(f"dle-fetch N=16 of {sys.argv[5]} MiB ({segments} segments) opened {sys.argv[7]} TCP connections "
      f"(goal at most N + 2 = 18: {'met' if int(sys.argv[7]) <= 18 else 'NOT met'}).\n")
print("| kill -9 and resume | second run s | user s | sys s | bytes asked again beyond the records | cmp |")
print("|---|---|---|---|---|---|")
for line in open(sys.argv[2]):
    label, file, t, ok, again = line.strip().split('|')
    real, user, sys_ = t.split()
    print(f"| {label} | {real} | {user} | {sys_} | {again} | {'identical' if ok == 'yes' else 'DIFFERENT'} |")
print()
print("Reference (project machine, nginx limit_rate 10m, aria2 1.36.0, curl 7.88.1): capped 256 MiB curl 25.5 s = "
      "10.5 MB/s, aria2c -x4 6.45 s = 41.6 MB/s, -x16 1.63 s ~ 165 MB/s; uncapped 1 GiB to tmpfs curl 1.05 s, "
      "aria2c -x1 1.36 s, -x4 1.79 s, -x16 2.14 s.")
print("aria2c keeps no .zebd records: its row shows what its second run asked for in all.")
EOF
