#!/bin/sh
# Records its pid and working folder, then sleeps.
echo $$ > "$PIDFILE"
pwd > "$PIDFILE.cwd"
printf '%s\n' "$@" > "$PIDFILE.args"
exec sleep 30
