#!/usr/bin/env bash
# Download benchmark over a link with a real round trip: dle-fetch beside
# aria2c and curl, server and client in two network namespaces of their own,
# joined by two VDE switches and a wirefilter that delays every frame.
#
#   bench/download/rtt.sh [build-folder]     (default build-bench)
#
# The server's namespace has a hub switch on its tap device, the client's a
# switch on its own; `wirefilter -d` between them adds half the round trip
# each way (this kernel has no netem). Needs root and `scripts/setup --bench`
# (vde2, aria2, curl). Environment: RTTS (round trips in ms, default "20 80"),
# MIB (file size, default 64), THREADS (default "1 4 16"), RUNS (timed runs
# per case, default 3), WORK (default /dev/shm). Prints a Markdown table.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "rtt.sh needs root: it makes two network namespaces and their tap devices" >&2
  exit 1
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
build=$(cd "$build" && pwd)
fetch=$build/download/dle-fetch
services=$build/testing/services/trv-services
rtts=${RTTS:-20 80}
mib=${MIB:-64}
threads=${THREADS:-1 4 16}
runs=${RUNS:-3}
for tool in "$fetch" "$services"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DLF_BUILD_BENCH=ON" >&2; exit 1; }
done
for tool in vde_switch wirefilter aria2c curl ip python3 cmp; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup --bench" >&2; exit 1; }
done

work=$(mktemp -d "${WORK:-/dev/shm}/lf-rttbench.XXXXXX")
server_ns=lf-rtt-server-$$
client_ns=lf-rtt-client-$$
server_ip=10.72.0.1
client_ip=10.72.0.2
cleanup() {
  [ -n "${spid:-}" ] && kill "$spid" 2>/dev/null || true
  for f in "$work"/*.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
  # Whatever still runs in the two namespaces is this script's.
  for ns in "$server_ns" "$client_ns"; do
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill "$p" 2>/dev/null || true; done
  done
  sleep 0.2
  ip netns del "$server_ns" 2>/dev/null || true
  ip netns del "$client_ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
spid=

in_server() { ip netns exec "$server_ns" "$@"; }
in_client() { ip netns exec "$client_ns" "$@"; }

ip netns add "$server_ns"
ip netns add "$client_ns"
in_server ip link set lo up
in_client ip link set lo up
# A switch with its tap in each namespace (the tap is made where the switch runs).
in_server vde_switch --hub --sock "$work/server.ctl" --tap tap-srv --daemon --pidfile "$work/switch-server.pid"
in_client vde_switch --sock "$work/client.ctl" --tap tap-cli --daemon --pidfile "$work/switch-client.pid"
for _ in $(seq 50); do
  in_server ip link show tap-srv >/dev/null 2>&1 && in_client ip link show tap-cli >/dev/null 2>&1 && break
  sleep 0.1
done
in_server ip addr add "$server_ip/24" dev tap-srv
in_server ip link set tap-srv up
in_client ip addr add "$client_ip/24" dev tap-cli
in_client ip link set tap-cli up

mkdir -p "$work/cdn" "$work/out" "$work/home"
export TRV_CONSOLE_HOME=$work/home
head -c $((mib * 1048576)) /dev/urandom > "$work/cdn/file.bin"
in_server "$services" --cdn="$work/cdn" --listen="$server_ip" --record="$work/record.log" > "$work/port" 2> "$work/server.err" &
spid=$!
for _ in $(seq 100); do
  port=$(sed -n 's/^port=\([0-9]*\).*/\1/p' "$work/port" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "${port:-}" ] || { echo "trv-services did not start" >&2; exit 1; }
url=http://$server_ip:$port/cdn/file.bin

results=$work/results.txt
: > "$results"
measure() {  # measure <rtt> <label> <command...>
  local rtt=$1 label=$2
  shift 2
  for i in $(seq 0 "$runs"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    local t ok=yes
    t=$( { TIMEFORMAT='%R %U %S'; time in_client "$@" > /dev/null 2>&1; } 2>&1 ) || ok=no
    cmp -s "$work/cdn/file.bin" "$work/out/file.bin" || ok=no
    [ "$i" -gt 0 ] && echo "$rtt|$label|$t|$ok" >> "$results"
  done
}

for rtt in $rtts; do
  kill "$(cat "$work/wirefilter.pid" 2>/dev/null)" 2>/dev/null || true
  rm -f "$work/wirefilter.pid"
  # Half the round trip each way.
  wirefilter -v "$work/server.ctl:$work/client.ctl" -d $((rtt / 2)) --daemon --pidfile "$work/wirefilter.pid"
  ready=
  for _ in $(seq 100); do
    if in_client curl -s -o /dev/null --max-time 2 "http://$server_ip:$port/"; then ready=yes; break; fi
    sleep 0.1
  done
  [ -n "$ready" ] || { echo "no route through the wirefilter" >&2; exit 1; }
  measured=$(in_client curl -s -o /dev/null -w '%{time_connect}' "http://$server_ip:$port/")
  echo "$rtt|handshake|$measured" >> "$work/handshakes.txt"
  for n in $threads; do
    extra=()
    [ "$n" -ge 16 ] && extra=(--new-algorithm)
    measure "$rtt" "dle-fetch N=$n" "$fetch" --url "$url" --dir "$work/out" --threads "$n" --quintor --no-ramp-up \
      "${extra[@]}"
    measure "$rtt" "aria2c -x$n" aria2c -q -x "$n" -s "$n" -k 1M --file-allocation=none --allow-overwrite=true \
      -d "$work/out" -o file.bin "$url"
  done
  measure "$rtt" "curl" curl -sS -o "$work/out/file.bin" "$url"
done

python3 - "$results" "$work/handshakes.txt" "$mib" "$runs" <<'EOF'
import statistics, sys
rows, order = {}, []
for line in open(sys.argv[1]):
    rtt, label, t, ok = line.strip().split('|')
    real, user, sys_ = (float(x) for x in t.split())
    key = (int(rtt), label)
    if key not in rows:
        rows[key] = {'real': [], 'cpu': [], 'ok': True}
        order.append(key)
    rows[key]['real'].append(real)
    rows[key]['cpu'].append(user + sys_)
    rows[key]['ok'] &= ok == 'yes'
mib = int(sys.argv[3])
handshake = {int(l.split('|')[0]): float(l.split('|')[2]) for l in open(sys.argv[2])}
def speed(key):
    return mib * 1048576 / 1e6 / statistics.median(rows[key]['real'])
print(f"{mib} MiB over a delayed VDE link; {sys.argv[4]} timed runs after one warm-up; medians.\n")
print("| round trip ms (handshake measured) | case | seconds | MB/s | CPU s | vs aria2c same N | vs curl | cmp |")
print("|---|---|---|---|---|---|---|---|")
for key in order:
    rtt, label = key
    s = speed(key)
    n = label.split('N=')[-1] if 'N=' in label else label.split('-x')[-1] if '-x' in label else None
    a = speed((rtt, f"aria2c -x{n}")) if n and (rtt, f"aria2c -x{n}") in rows and label.startswith('dle') else None
    c = speed((rtt, 'curl')) if (rtt, 'curl') in rows and label != 'curl' else None
    r = rows[key]
    print(f"| {rtt} ({handshake.get(rtt, 0) * 1000:.0f}) | {label} | {statistics.median(r['real']):.2f} | {s:.1f} | "
          f"{statistics.median(r['cpu']):.2f} | {f'{s / a:.2f}' if a else ''} | {f'{s / c:.2f}' if c else ''} | "
          f"{'identical' if r['ok'] else 'DIFFERENT'} |")
EOF
