#!/usr/bin/env bash
# Builds Zentacut and starts it. Its working folder (settings in ./ql, working
# files in ./temp and ./output) is data/ in the repository unless
# ZENTACUT_HOME names another. Arguments are passed on, e.g. --browser.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/build.sh"
home="${ZENTACUT_HOME:-$root/data}"
mkdir -p "$home"
cd "$home"
exec "$root/build/zentacut" "$@"
