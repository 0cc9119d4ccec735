#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs one of them, or each in turn, for a given time from its
# seed corpus.
#   scripts/fuzz.sh [target|all] [seconds] [libFuzzer arguments ...]   default: all, 20 s each
#   scripts/fuzz.sh descriptor 3300 -fork=6 -runs=100000000           one long run (fuzz/README.md)
#   scripts/fuzz.sh 60                                                  every target, 60 s each
# Targets: descriptor (the descriptor reader), elf and pe (the module inspector's readers), cycle
# (the tool's cycle analysis), rejected (the descriptor reader's explanation of a descriptor that
# does not parse), journal (the crash guard's journal record) and cache (the descriptor cache
# against discovery without it).
# New inputs go to build/fuzz/corpus/<target>, kept between runs; findings to
# build/fuzz/artifacts/<target>/. Fails when a fuzzer finds a crash, a sanitizer report, a
# timeout or an out-of-memory input.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every target: its name, its executable, its dictionary and its seeds (or none). Add new targets here.
targets=(descriptor elf pe cycle rejected journal cache)
declare -A executables=([descriptor]=DescriptorFuzzer [elf]=ElfReaderFuzzer [pe]=PeReaderFuzzer
  [cycle]=CycleAnalysisFuzzer [rejected]=RejectedDescriptorFuzzer [journal]=JournalFuzzer
  [cache]=DescriptorCacheFuzzer)
declare -A dictionaries=([descriptor]=fuzz/descriptor.dict [elf]=fuzz/elf.dict [pe]=fuzz/pe.dict
  [rejected]=fuzz/descriptor.dict)
declare -A seeds=([descriptor]=fuzz/corpus/descriptor [elf]=fuzz/corpus/elf [pe]=fuzz/corpus/pe
  [rejected]=fuzz/corpus/descriptor [journal]=fuzz/corpus/journal)

chosen=all
if [ $# -gt 0 ] && ! [[ "$1" =~ ^[0-9]+$ ]]; then
  chosen="$1"
  shift
fi
seconds="${1:-20}"
[ $# -gt 0 ] && shift
if [ "$chosen" = all ]; then
  run=("${targets[@]}")
elif [ -n "${executables[$chosen]:-}" ]; then
  run=("$chosen")
else
  echo "fuzz.sh: unknown target '$chosen' (all ${targets[*]})" >&2
  exit 2
fi

bash scripts/install-deps.sh fuzz
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset fuzz >/dev/null
build=()
for target in "${run[@]}"; do build+=("${executables[$target]}"); done
cmake --build --preset fuzz --target "${build[@]}"

for target in "${run[@]}"; do
  echo "== fuzz target $target, $seconds s"
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/artifacts/$target"
  dictionary=()
  [ -n "${dictionaries[$target]:-}" ] && dictionary=("-dict=${dictionaries[$target]}")
  seed=()
  [ -n "${seeds[$target]:-}" ] && seed=("${seeds[$target]}")
  "build/fuzz/bin/${executables[$target]}" \
    -max_total_time="$seconds" -timeout=1 -rss_limit_mb=512 -print_final_stats=1 \
    "${dictionary[@]}" -artifact_prefix="build/fuzz/artifacts/$target/" \
    "$@" "build/fuzz/corpus/$target" "${seed[@]}"
done
