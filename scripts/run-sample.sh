#!/usr/bin/env bash
# The main job: builds the libraries, the sample add-ins and the zantaddin host, then lets the
# host load the sample add-ins from bin/plugin_config the way a host application starts up,
# load one on demand, unload one, and uninitialise the rest on the way out.
# Extra arguments go to zantaddin (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh linux
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset default >/dev/null
cmake --build --preset default --target zantaddin SampleCore SampleGeometry SampleSketch SampleReports

if [ $# -eq 0 ]; then
  set -- --load Reports --unload Sketch --shutdown
fi
exec build/default/bin/zantaddin "$@"
