#!/usr/bin/env bash
# The Windows suite: cross-builds the libraries, tools, test add-ins and tests for 64-bit Windows
# with mingw-w64 and runs the tests under Wine (headless, in a throw-away prefix).
#   build/windows/_deps     pugixml and GoogleTest built for Windows, rebuilt when their stamp changes
#   build/windows/wineprefix  the Wine prefix, made on the first run (about 10 s)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/windows"
deps="$build/_deps"

bash scripts/install-deps.sh windows

# pugixml comes from Debian's source package, GoogleTest from /usr/src/googletest; both are
# compiled for Windows once and kept until the compiler, a package or the toolchain changes.
stamp="$(x86_64-w64-mingw32-g++-posix -dumpfullversion) $(dpkg-query -W -f '${Version}' googletest) \
$(dpkg-query -W -f '${Version}' libpugixml-dev 2>/dev/null || echo candidate) $(md5sum < cmake/mingw-w64-x86_64.cmake | cut -c1-12)"
if [ "$(cat "$deps/stamp" 2>/dev/null || true)" != "$stamp" ]; then
  rm -rf "$deps/prefix" "$deps/pugixml" "$deps/googletest"
  bash scripts/build-windows-deps.sh "$deps/prefix" "$deps" >/dev/null
  echo "$stamp" > "$deps/stamp"
fi

cmake --preset windows >/dev/null
cmake --build --preset windows

prefix=$(sed -n 's/^WINE_PREFIX_DIR:PATH=//p' "$build/CMakeCache.txt")
trap 'WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
# Make the prefix and start the server outside every test's timeout.
scripts/wine-run.sh --prefix="$prefix" cmd.exe /c exit 0 >/dev/null 2>&1
ctest --preset windows
