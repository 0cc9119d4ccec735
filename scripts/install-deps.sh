#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
#   scripts/install-deps.sh linux     the native build and its tests
#   scripts/install-deps.sh abi       the libraries' ABI check (libabigail's abidw and abidiff)
#   scripts/install-deps.sh windows   the mingw-w64 cross build and Wine to run its tests
#   scripts/install-deps.sh bench     Google Benchmark, the peers (Poco, Boost.DLL), Python to summarise
#   scripts/install-deps.sh fuzz      clang-14 and its libFuzzer and sanitizer run times
#   scripts/install-deps.sh asan      the native build under AddressSanitizer (g++'s run times)
#   scripts/install-deps.sh memcheck  valgrind
# As root it runs apt-get; otherwise it prints the command to run and fails.
set -euo pipefail

packages=()
for part in "${@:-linux}"; do
  case "$part" in
    # dpkg-dev, file and lintian: the Debian packages that the package test makes and checks.
    linux) packages+=(cmake ninja-build g++ libpugixml-dev libgtest-dev pkgconf dpkg-dev file lintian nlohmann-json3-dev) ;;
    abi) packages+=(cmake ninja-build g++ libpugixml-dev abigail-tools) ;;
    windows) packages+=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest dpkg-dev nlohmann-json3-dev) ;;
    bench) packages+=(cmake ninja-build g++ libpugixml-dev libbenchmark-dev python3 libpoco-dev libboost-dev libboost-filesystem-dev nlohmann-json3-dev) ;;
    fuzz) packages+=(cmake ninja-build clang-14 libclang-rt-14-dev libpugixml-dev nlohmann-json3-dev) ;;
    asan) packages+=(cmake ninja-build g++ libpugixml-dev libgtest-dev pkgconf nlohmann-json3-dev) ;;
    memcheck) packages+=(cmake ninja-build g++ libpugixml-dev pkgconf valgrind nlohmann-json3-dev) ;;
    *) echo "install-deps.sh: unknown part '$part' (linux, abi, windows, bench, fuzz, asan, memcheck)" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "${missing[@]}" || { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
