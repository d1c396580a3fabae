#!/usr/bin/env bash
# Silent-install benchmark: runs scripts/demo's silent mode-0 install of the
# sample bundle RUNS times on an existing build and reads the figures from
# each run's log timestamps: the whole run (the parent's first line to its
# "Workflow end"), the fixed waits in it (the wait after "qvLaunchComplete"
# and the pipe connections, each from the parent's "Read pipe already
# exists." to its next line), the time beyond them, and the time from the
# start to the workflow's first state. Prints a Markdown table and the medians.
#
#   bench/silent/run.sh [build-folder]     (default build, a Release build)
#
# Environment: RUNS (default 3); as root, AS_USER=<user> runs the installer
# as that user beside a root helper tool (the demo's LF_DEMO_AS_USER). The
# demo takes the installer's machine-wide locks and FIFOs: run it alone.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
runs="${RUNS:-3}"
out="$(mktemp)"
trap 'rm -f "$out" "$out.rows"' EXIT

# Milliseconds of the day of a log line's "MM/DD/YY HH:MM:SS:mmm" stamp.
figures() {
  awk -F' [|] ' '
    function ms(stamp,  t) { split(substr(stamp, 10), t, ":"); return ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4] }
    NR == 1 { pid = $3; start = ms($1) }
    $3 != pid || $1 !~ /^[0-9][0-9]\// { next }
    { now = ms($1); if (now < start) now += 86400000 }
    open != "" { waits += now - open; pipes += now - open; open = "" }
    launched != "" { waits += now - launched; launch = now - launched; launched = "" }
    /Read pipe already exists\.$/ { open = now }
    /Received from the helper: qvLaunchComplete$/ { launched = now }
    # The start-up'"'"'s steps, each ended by the line its last action logs.
    mode == "" && / mode set\.$/ { mode = now - start }
    gateway == "" && /Message gateway initialized$/ { gateway = now - start }
    config == "" && /hideVersion = / { config = now - start }
    signin == "" && /RYX Workflow is enabled$/ { signin = now - start }
    first == "" && /Sent state transition event with current state: / { first = now - start }
    /Workflow end\./ { whole = now - start }
    END { printf "%d %d %d %d %d %d %d %d %d\n", whole, launch, pipes, whole - waits, first,
          mode, gateway - mode, config - gateway, signin - config }
  ' "$1"
}

rows="$out.rows"
: >"$rows"
for i in $(seq "$runs"); do
  env LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=120 ${AS_USER:+LF_DEMO_AS_USER="$AS_USER"} \
    "$here/scripts/demo" >"$out" 2>&1 || { cat "$out" >&2; rm -f "$rows"; exit 1; }
  scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$out")"
  figures "$(sed -n 's/^--- log: //p' "$out")" >>"$rows"
  rm -rf "$scratch"
done
printf '| run | whole s | wait after qvLaunchComplete s | pipe connections s | beyond the waits s | start to first state ms |\n'
printf '|---|---|---|---|---|---|\n'
row() { awk -v name="$1" '{ printf "| %s | %.2f | %.2f | %.2f | %.2f | %d |\n", name, $1 / 1000, $2 / 1000, $3 / 1000, $4 / 1000, $5 }'; }
awk '{ print NR, $0 }' "$rows" | while read -r n line; do row "$n" <<<"$line"; done
median() { cut -d' ' -f"$1" "$rows" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "$(median 1) $(median 2) $(median 3) $(median 4) $(median 5)" | row median
# Where the time to the first state goes, step by step (medians, ms): the
# command line and mode; the application's signature check, the locks and
# the pipes; the driver and configuration reads; the desktop library's
# signature check; the workflow's construction up to its first state.
printf '\n| start-up step (median ms) | ms |\n|---|---|\n'
printf '| command line, mode | %d |\n' "$(median 6)"
printf '| application signature check, locks, pipes | %d |\n' "$(median 7)"
printf '| driver and configuration reads | %d |\n' "$(median 8)"
printf '| desktop library signature check | %d |\n' "$(median 9)"
awk '{ print $5 - $6 - $7 - $8 - $9 }' "$rows" | sort -n | awk '{ v[NR] = $1 } END { printf "| the workflow'"'"'s construction to its first state | %d |\n", v[int((NR + 1) / 2)] }'
rm -f "$rows"
