#!/bin/sh
# Installs the suite helper: copies its payload into the folder given as the
# first argument that is not an option.
set -eu
dest="/Applications/Suite Helper"
for arg in "$@"; do
  case "$arg" in
    -*) ;;
    *) dest="$arg" ;;
  esac
done
mkdir -p "$dest"
cp "$(dirname "$0")/helper.txt" "$dest/"
