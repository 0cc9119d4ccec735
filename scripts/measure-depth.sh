#!/usr/bin/env bash
# The deepest dependency chain and directory tree that load on a main thread's stack, found by
# running the depth probe with growing sizes and then bisecting.
#   scripts/measure-depth.sh linux [stack KiB]   the Linux build's probe under `ulimit -s` (8192)
#   scripts/measure-depth.sh windows             the Windows build's probe (1 MiB stack) under Wine
# Prints one line per mode: the largest size that loaded and the smallest that did not.
set -euo pipefail
cd "$(dirname "$0")/.."
platform=${1:-linux}
stack=${2:-8192}
limit=${ZANT_DEPTH_LIMIT:-1000000}   # stop growing here

case "$platform" in
  linux) probe=(bash -c 'ulimit -s "$0" && exec build/default/bin/DepthProbe "$@"' "$stack") ;;
  windows)
    prefix=$(sed -n 's/^WINE_PREFIX_DIR:PATH=//p' build/windows/CMakeCache.txt)
    probe=(scripts/wine-run.sh --prefix="$prefix" build/windows/bin/DepthProbe.exe) ;;
  *) echo "measure-depth.sh: unknown platform '$platform' (linux, windows)" >&2; exit 2 ;;
esac

loads() { timeout 600 "${probe[@]}" "$1" "$2" >/dev/null 2>&1; }

for mode in chain tree; do
  good=0 bad=0 size=100
  while [ "$size" -le "$limit" ]; do
    if loads "$mode" "$size"; then good=$size; size=$((size * 2)); else bad=$size; break; fi
  done
  if [ "$bad" -eq 0 ]; then echo "$mode: $good loads (stopped growing at the limit $limit)"; continue; fi
  while [ $((bad - good)) -gt 1 ]; do
    mid=$(((good + bad) / 2))
    if loads "$mode" "$mid"; then good=$mid; else bad=$mid; fi
  done
  reason=$("${probe[@]}" "$mode" "$bad" 2>&1 | tail -1 || true)
  echo "$mode: $good loads, $bad does not (${reason:-killed, no message})"
done
