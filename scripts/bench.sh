#!/usr/bin/env bash
# The start-up benchmarks: builds them in Release (build/bench) and runs each program, the
# batch-loading and memory benchmarks in processes of their own (the registry only grows), then
# prints the medians, the ratios to the floors and the growth from 1x to 10x.
#   scripts/bench.sh [repetitions]    10 repetitions unless told
#   BENCH_CPU=3 scripts/bench.sh      pins every run to that processor with taskset
# The JSON results are kept in build/bench/results/.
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

aggregates=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true)
run discovery DiscoveryBench "${aggregates[@]}"
run loading LoadingBench --benchmark_filter='^(BatchLoading|Unloading)/' "${aggregates[@]}"
run memory-batch LoadingBench --benchmark_filter='^MemoryGrowthBatch/'
run memory-rounds LoadingBench --benchmark_filter='^MemoryGrowthRounds/'
run event EventBench "${aggregates[@]}"

python3 bench/summarise.py "$results"/*.json
