#!/bin/sh
# 1 MiB on standard error before the answer on standard output.
head -c 1048576 /dev/zero >&2
printf '5@KeyChainSeparator@done'
