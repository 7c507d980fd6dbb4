#!/bin/sh
# Usage: run_in_empty_dir.sh DIR PROGRAM [ARGS...]
# Empties DIR (creating it), then runs PROGRAM there. Qt's per-user state (file-dialog
# history and the like) goes to folders beside DIR, never into the user's home.
set -e
dir=$1
shift
rm -rf "$dir" "$dir.home"
mkdir -p "$dir" "$dir.home/config" "$dir.home/cache" "$dir.home/data"
XDG_CONFIG_HOME="$dir.home/config"
XDG_CACHE_HOME="$dir.home/cache"
XDG_DATA_HOME="$dir.home/data"
export XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
cd "$dir"
exec "$@"
