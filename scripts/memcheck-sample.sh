#!/usr/bin/env bash
# The sample run of scripts/run-sample.sh under valgrind's memcheck: fails on any memory error
# and on any definite leak. Extra arguments replace the sample run's host arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

# The host tool and the run it makes, as scripts/run-sample.sh has them (with the unloads).
host_command=(build/default/bin/zant-addin run)
sample_arguments=(--profile --unload)  # the sample run, and its unloads too

bash scripts/install-deps.sh memcheck
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset default >/dev/null
cmake --build --preset samples

[ $# -gt 0 ] && sample_arguments=("$@")
exec valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  --suppressions=scripts/memcheck.supp \
  "${host_command[@]}" "${sample_arguments[@]}"
