# Checks the silent-install end-to-end scripts share; sourced after they define
# fail(). Each fails the script with what it found missing.

# The program's own output in the demo's output file.
silent_program_output() {
  sed -n '/^--- Install --silent=1\( .*\)\?$/,/^--- exit code/p' "$1" | sed '1d;$d'
}

# An empty line first, "Exit Code: 0" and ten blanks.
check_silent_exit() {
  local program
  program="$(silent_program_output "$1")"
  [ -z "$(head -n1 <<<"$program")" ] || fail "output does not start with an empty line"
  grep -q "Exit Code: 0          $" <<<"$program" || fail "no 'Exit Code: 0' with ten blanks"
}

# The same with full progress.
check_silent_output() {
  check_silent_exit "$1"
  grep -q "Progress: 100%" <<<"$(silent_program_output "$1")" || fail "no Progress: 100%"
}

# The desktop application and the product installed from the bundle, both launched.
check_installed() {
  local bundle="$1" root="$2" home="$3"
  [ -x "$root/Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app/Contents/MacOS/Lumenfield" ] ||
    fail "the desktop application is not installed"
  diff -r "$bundle/products/SampleProduct" "$root/Applications/Sample" >/dev/null ||
    fail "the installed product differs from its payload"
  grep -qx -- "--showwindow=false" "$home/Lumenfield.marker" || fail "the desktop application was not launched hidden"
  [ -f "$home/Sample.marker" ] || fail "the product was not launched"
}

# The scratch system root holds no folder that everyone may write but the
# sticky shared ones: what the root side makes is root's alone.
check_root_closed() {
  local open
  open="$(find "$1" -type d -perm -0002 ! -perm -1000 2>/dev/null)"
  [ -z "$open" ] || fail "folders open to every user in the system root: $open"
}

# The view's progress in the log (the parent's "updateProgress" messages; the
# log's first process is the parent) never goes back nor above 100, and ends at 100.
# The overall progress of every "updateProgress" the parent of log $1 sent, in order.
view_progress_values() {
  local parent
  parent="$(head -n1 "$1" | awk -F' [|] ' '{print $3}')"
  awk -F' [|] ' -v pid="$parent" 'NF >= 10 { view = ($3 == pid && $NF ~ /Message: .updateProgress./) }
    view && /^ *<progress>/ { gsub(/[^0-9.]/, ""); print }' "$1"
}
check_view_progress() {
  local progress
  progress="$(view_progress_values "$1")"
  [ -n "$progress" ] || fail "no updateProgress in the log"
  awk 'NR > 1 && $1 < last { bad = 1 } $1 > 100 { bad = 1 } { last = $1 } END { exit bad || last != 100 }' <<<"$progress" ||
    fail "progress went back, above 100 or did not end at 100: $(tr '\n' ' ' <<<"$progress")"
}

# One line per event the ingestion service received, in order: "<event.type>/<event.subtype>".
ingest_events() {
  python3 - "$1" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    for event in json.loads(line)["events"]:
        data = event["data"]
        print(data.get("event.type", "") + "/" + data.get("event.subtype", ""))
PY
}
