#!/usr/bin/env bash
# The full test suite on a fresh Debian machine: the Linux build and its tests, then the
# Windows cross build and its tests under Wine.
#   scripts/test.sh            both suites
#   scripts/test.sh linux      the Linux suite only
#   scripts/test.sh windows    the Windows suite only
set -euo pipefail
cd "$(dirname "$0")/.."

parts=("${@:-linux}")
[ $# -eq 0 ] && parts=(linux windows)

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

for part in "${parts[@]}"; do
  started=$SECONDS
  case "$part" in
    linux)
      bash scripts/install-deps.sh linux
      echo "== Linux suite"
      cmake --workflow --preset default
      ;;
    windows)
      echo "== Windows suite (mingw-w64, run under Wine)"
      bash scripts/test-windows.sh
      ;;
    *) echo "test.sh: unknown part '$part' (linux, windows)" >&2; exit 2 ;;
  esac
  echo "== $part suite passed in $((SECONDS - started)) s"
done
echo "== All requested suites passed"
