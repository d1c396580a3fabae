#!/bin/sh
# A stand-in helper: its arguments, one a line, then its request document,
# written to $LF_HELPER_RECORD_DIR/<mode switch> once complete.
out="$LF_HELPER_RECORD_DIR/$2"
{
    for argument in "$@"; do printf '%s\n' "$argument"; done
    for argument in "$@"; do
        case "$argument" in --filepath=*) cat "${argument#--filepath=}" ;; esac
    done
} > "$out.$$" && mv "$out.$$" "$out"
