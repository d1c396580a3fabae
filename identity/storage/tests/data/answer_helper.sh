#!/bin/sh
# A stand-in helper: appends its operation switch to $LF_HELPER_RECORD and
# answers $LF_HELPER_ANSWER as a storage request's answer.
printf '%s\n' "$2" >> "$LF_HELPER_RECORD"
printf '%b' "$LF_HELPER_ANSWER"
