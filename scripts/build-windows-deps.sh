#!/bin/sh
# Cross-build the test/runtime dependencies for Windows (static libs) and install
# them into PREFIX so that find_package(pugixml) / find_package(GTest) work with
#   -DCMAKE_TOOLCHAIN_FILE=mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH=PREFIX
#
#   build-windows-deps.sh PREFIX [WORKDIR]
#
# pugixml: Debian source package (get-pugixml-source.sh); GoogleTest: /usr/src/googletest
# (Debian package "googletest"). Idempotent: each dep is skipped when its
# CMake package config is already in PREFIX.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=${1:?usage: build-windows-deps.sh PREFIX [WORKDIR]}
work=${2:-$prefix/../deps-build}
mkdir -p "$prefix" "$work"
prefix=$(cd "$prefix" && pwd); work=$(cd "$work" && pwd)
tc="$here/../cmake/mingw-w64-x86_64.cmake"
jobs=${JOBS:-$(nproc)}
gen=""; command -v ninja >/dev/null 2>&1 && gen="-G Ninja"

common="-DCMAKE_TOOLCHAIN_FILE=$tc -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$prefix -DBUILD_SHARED_LIBS=OFF"

if [ ! -f "$prefix/lib/cmake/pugixml/pugixml-config.cmake" ]; then
  src=$("$here/get-pugixml-source.sh" "$work/src" | tail -n1)
  cmake -S "$src" -B "$work/pugixml" $gen $common -DPUGIXML_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/pugixml" -j "$jobs"
  cmake --install "$work/pugixml" >/dev/null
fi

if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$work/googletest" $gen $common \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF >/dev/null
  cmake --build "$work/googletest" -j "$jobs"
  cmake --install "$work/googletest" >/dev/null
fi
echo "deps installed in $prefix"
