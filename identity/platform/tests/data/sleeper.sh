#!/bin/sh
# Records its working folder and arguments, then its pid (last, so a reader
# that sees the pid sees the rest), then sleeps.
pwd > "$PIDFILE.cwd"
printf '%s\n' "$@" > "$PIDFILE.args"
echo $$ > "$PIDFILE"
exec sleep 30
