#!/usr/bin/env bash
# Builds the descriptor fuzzer (preset "fuzz": clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a given time from the seed corpus.
#   scripts/fuzz.sh [seconds] [libFuzzer arguments ...]     default 60 s
#   scripts/fuzz.sh 3000 -fork=6 -runs=100000000            the long run of the README
# New inputs go to build/fuzz/corpus/descriptor, findings to build/fuzz/artifacts/.
# Fails when the fuzzer finds a crash, a sanitizer report, a timeout or an out-of-memory input.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
[ $# -gt 0 ] && shift

bash scripts/install-deps.sh fuzz
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target DescriptorFuzzer

mkdir -p build/fuzz/corpus/descriptor build/fuzz/artifacts
exec build/fuzz/bin/DescriptorFuzzer \
  -max_total_time="$seconds" -timeout=1 -rss_limit_mb=512 -print_final_stats=1 \
  -dict=fuzz/descriptor.dict -artifact_prefix=build/fuzz/artifacts/ \
  "$@" build/fuzz/corpus/descriptor fuzz/corpus/descriptor
