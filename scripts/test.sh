#!/usr/bin/env bash
# The full test suite on a fresh Debian machine: the Linux build and its tests, the public ABI of
# the libraries against its baseline, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, again built with Ninja Multi-Config, the
# sample run under valgrind's memcheck, a short run of each fuzz target, then the Windows cross
# build and its tests under Wine.
#   scripts/test.sh            every part
#   scripts/test.sh linux      the Linux suite only
#   scripts/test.sh abi        the libraries' public ABI against abi/ (scripts/abi.sh)
#   scripts/test.sh asan       the Linux suite under the sanitizers (build/asan)
#   scripts/test.sh multi-config  the Linux suite built with Ninja Multi-Config (Debug)
#   scripts/test.sh memcheck   the sample run under memcheck
#   scripts/test.sh fuzz       each fuzz target for FUZZ_SECONDS (default 20)
#   scripts/test.sh windows    the Windows suite only
set -euo pipefail
cd "$(dirname "$0")/.."

parts=("${@:-linux}")
[ $# -eq 0 ] && parts=(linux abi asan multi-config memcheck fuzz windows)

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
    abi)
      bash scripts/install-deps.sh abi
      echo "== Public ABI of the libraries against abi/"
      bash scripts/abi.sh check
      ;;
    asan)
      bash scripts/install-deps.sh asan
      echo "== Linux suite under AddressSanitizer and UndefinedBehaviorSanitizer"
      cmake --workflow --preset asan
      ;;
    multi-config)
      bash scripts/install-deps.sh linux
      echo "== Linux suite with Ninja Multi-Config (Debug)"
      cmake --workflow --preset multi-config
      ;;
    memcheck)
      echo "== Sample run under valgrind memcheck"
      bash scripts/memcheck-sample.sh
      ;;
    fuzz)
      echo "== Fuzz targets, ${FUZZ_SECONDS:-20} s each"
      # libFuzzer reports every new input; the end of its output holds any finding and the totals.
      bash scripts/fuzz.sh all "${FUZZ_SECONDS:-20}" 2>&1 | tail -n 300
      ;;
    windows)
      echo "== Windows suite (mingw-w64, run under Wine)"
      bash scripts/test-windows.sh
      ;;
    *) echo "test.sh: unknown part '$part' (linux, abi, asan, multi-config, memcheck, fuzz, windows)" >&2; exit 2 ;;
  esac
  echo "== $part suite passed in $((SECONDS - started)) s"
done
echo "== All requested suites passed"
