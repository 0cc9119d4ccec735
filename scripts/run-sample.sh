#!/usr/bin/env bash
# The main job: builds the libraries, the sample add-ins and the zant-addin tool, then lets the
# tool load the sample add-ins from bin/plugin_config the way a host application starts up,
# with each add-in's own load time. Extra arguments replace "--profile" (try --help, --unload).
# First the sample host (examples/host) starts the same add-ins with a progress line each and the
# crash guard on.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh linux
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset default >/dev/null
cmake --build --preset samples

build/default/bin/sample-host
echo

if [ $# -eq 0 ]; then
  set -- --profile
fi
exec build/default/bin/zant-addin run "$@"
