#!/bin/sh
# Fetch and unpack Debian's pugixml source package into DIR (default: ./deps-src).
#
#   get-pugixml-source.sh DIR
#
# Prints the unpacked source directory (DIR/pugixml-<version>) on stdout.
# Idempotent: does nothing if DIR/pugixml-*/CMakeLists.txt already exists.
#
# No deb-src entry is added to /etc/apt: a private sources list is derived at
# run time from the machine's own deb822 sources (/etc/apt/sources.list.d/*.sources,
# stanzas with "Types: deb" copied as "Types: deb-src") -- or from one-line
# "deb ..." entries in /etc/apt/sources.list -- and apt-get update/source are run
# against that list only, with their own lists/cache dirs under DIR/.apt.
# Needs root only to install dpkg-dev (dpkg-source) if it is missing.
set -eu

PKG=${PKG:-pugixml}
dest=${1:-deps-src}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

existing() { for d in "$dest/$PKG"-*/; do [ -f "$d/CMakeLists.txt" ] && { echo "${d%/}"; return 0; }; done; return 1; }
if existing >/dev/null; then existing; exit 0; fi

# dpkg-source (dpkg-dev) unpacks the source package
if ! command -v dpkg-source >/dev/null 2>&1; then
  [ "$(id -u)" = 0 ] || { echo "dpkg-dev missing; run as root or install it" >&2; exit 1; }
  if ! apt-get install -y --no-install-recommends dpkg-dev >/dev/null 2>&1; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev
  fi
fi

apt_dir="$dest/.apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
src_list="$apt_dir/sources.list.d/deb-src.sources"
: > "$src_list"

# deb822 files: copy every stanza whose Types has "deb", as Types: deb-src
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       {
         n = split($0, line, "\n"); out = ""; isdeb = 0
         for (i = 1; i <= n; i++) {
           if (line[i] ~ /^[ \t]*#/) continue                  # drop comments
           if (line[i] ~ /^Types:/) {
             if (line[i] ~ /[: \t]deb([ \t]|$)/ || line[i] ~ /deb-src/) isdeb = 1
             line[i] = "Types: deb-src"
           }
           out = out line[i] "\n"
         }
         if (isdeb) print out
       }' "$f" >> "$src_list"
done
# legacy one-line format
if [ -f /etc/apt/sources.list ]; then
  legacy="$apt_dir/sources.list.d/legacy.list"
  sed -n 's/^[ \t]*deb\([ \t]\)/deb-src\1/p' /etc/apt/sources.list > "$legacy"
  [ -s "$legacy" ] || rm -f "$legacy"
fi
[ -s "$src_list" ] || rm -f "$src_list"
ls "$apt_dir/sources.list.d/"* >/dev/null 2>&1 || { echo "no apt sources found to derive deb-src from" >&2; exit 1; }

# private apt configuration: only our deb-src list, own state/cache dirs
set -- -o Dir::Etc::SourceList=/dev/null \
       -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
       -o Dir::State::Lists="$apt_dir/lists" \
       -o Dir::Cache="$apt_dir" -o Dir::Cache::archives="$apt_dir/archives" \
       -o Dir::Cache::pkgcache="" -o Dir::Cache::srcpkgcache="" \
       -o APT::Sandbox::User=root -o Acquire::Languages=none -o Acquire::IndexTargets::deb-src::Sources::KeepCompressed=false

apt-get "$@" -qq update >&2
# pick the version matching the installed/candidate binary package if possible
ver=$(dpkg-query -W -f '${source:Version}' "lib${PKG}-dev" 2>/dev/null || true)
cd "$dest"
if [ -n "$ver" ] && apt-get "$@" -qq source "$PKG=$ver" >&2; then :; else
  apt-get "$@" -qq source "$PKG" >&2
fi
# the Sources indices (~60 MB) are only needed for this one download
rm -rf "$apt_dir/lists" "$apt_dir/archives" "$apt_dir"/*.bin
existing
