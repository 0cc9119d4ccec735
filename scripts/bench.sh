#!/usr/bin/env bash
# The start-up benchmarks: builds them in Release (build/bench) and runs each program, the
# batch-loading and memory benchmarks in processes of their own (the registry only grows), then
# prints the ratios of the manager to its floors and of the peers to theirs (medians of the
# per-repetition ratios, with their spread), the loader's share and the growth from 1x to 10x.
#   scripts/bench.sh [repetitions]    10 repetitions unless told
#   BENCH_CPU=3 scripts/bench.sh      pins every run to that processor with taskset
#   BENCH_RUNS=3 scripts/bench.sh     the whole set three times, one process each, pooled
# The JSON results (every repetition) are kept in build/bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench
repetitions="${1:-10}"
build=build/bench  # the preset "bench"
cmake --preset bench >/dev/null
cmake --build --preset bench

results="$build/results"
rm -rf "$results"
mkdir -p "$results"
pin=()
[ -n "${BENCH_CPU:-}" ] && pin=(taskset -c "$BENCH_CPU")

# run <result name> <program> [benchmark options ...]
run() {
  local name=$1 program=$2
  shift 2
  echo "== $program $*"
  "${pin[@]}" "$build/bin/$program" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@"
}

# The console shows the aggregates; the JSON keeps every repetition, which the summary pools.
aggregates=(--benchmark_repetitions="$repetitions" --benchmark_display_aggregates_only=true)
side_by_side='^(BatchLoading|Unloading|UninitializeAddins)/'
for round in $(seq 1 "${BENCH_RUNS:-1}"); do
  run "discovery-$round" DiscoveryBench "${aggregates[@]}"
  run "loading-$round" LoadingBench --benchmark_filter="$side_by_side" "${aggregates[@]}"
  run "loader-share-$round" LoaderShareBench --benchmark_filter="$side_by_side" "${aggregates[@]}"
  run "event-$round" EventBench "${aggregates[@]}"
  # Every side of a warm start forks a process of its own; the descriptors' evictions need no root.
  run "warm-$round" WarmStartBench "${aggregates[@]}"
done
run memory-batch LoadingBench --benchmark_filter='^MemoryGrowthBatch/'
run memory-rounds LoadingBench --benchmark_filter='^MemoryGrowthRounds/'

python3 bench/summarise.py "$results"/*.json
