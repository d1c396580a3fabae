#!/bin/sh
# A stand-in helper that records its arguments, one a line, in $LF_HELPER_RECORD.
for argument in "$@"; do printf '%s\n' "$argument"; done > "$LF_HELPER_RECORD"
