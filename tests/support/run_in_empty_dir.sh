#!/bin/sh
# Usage: run_in_empty_dir.sh DIR PROGRAM [ARGS...]
# Empties DIR (creating it), then runs PROGRAM there.
set -e
dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
exec "$@"
