#!/usr/bin/env bash
# Checks the public ABI of the four installed libraries against the baselines in abi/, or writes
# the baselines anew (docs/packaging.md, "The ABI").
#   scripts/abi.sh [check]   fails on an incompatible change of the public interface
#   scripts/abi.sh update    rewrites abi/*.abi from this checkout (an ABI change made on purpose)
# Both build the libraries alone with the preset "abi" (build/abi) and describe each with abidw
# (Debian's abigail-tools), reading only the types of the installed headers.
#
# check fails when
#   - a library's SONAME is not the one its baseline records (the major version changed: write
#     the baselines anew with `update` in the same commit, with a line in CHANGELOG.md);
#   - abidiff finds a change other than an addition between a baseline and the build;
#   - a baseline differs incompatibly from the first baseline committed with the same SONAME (a
#     break written into the baseline without a new SONAME);
#   - CHANGELOG.md does not name a library's SONAME.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-check}"
case "$mode" in
  check|update) ;;
  *) echo "abi.sh: unknown mode '$mode' (check, update)" >&2; exit 2 ;;
esac
libraries=(ZantAddin ZantDevService ZantModelInterface ZantDatabase)
suppressions=abi/suppressions.abignore

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The build: paths in its debug information are relative to the checkout (the preset's
# -fdebug-prefix-map), so that the description does not depend on where the checkout lies.
cmake --preset abi > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build --preset abi > "$work/build.log" || { cat "$work/build.log"; exit 1; }
cmake --install build/abi --prefix "$work/prefix" --component Runtime > /dev/null
cmake --install build/abi --prefix "$work/prefix" --component Development > /dev/null

# One library's ABI as abixml: the exported functions and variables and the types they reach, of
# those the installed headers define; no path of this machine (--no-corpus-path, --no-show-locs,
# --no-comp-dir-path); type ids from the types themselves, so that a change moves few lines.
describe() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types --drop-undefined-syms \
    --type-id-style hash --suppressions "$suppressions" --headers-dir "$work/prefix/include" \
    --out-file "$work/raw.abi" "$work/prefix/lib/lib$1.so"
  without_manager_layout < "$work/raw.abi" > "$2"
}

# AddinManager's private layout is not part of the checked ABI (no host makes one or takes its
# size; abi/suppressions.abignore says why): its size and private data members are left out of
# the description (the types only they reach are then reached by nothing, and not compared). Its
# virtual operations stay, and with them the order of IAddinManager's, whose pure virtual
# operations have no symbol of their own to be described by.
without_manager_layout() {
  awk '
    function indent(line) { match(line, /^ */); return RLENGTH }
    skip != "" { if (indent($0) == depth + 2 && $0 ~ "^ *</" skip ">") skip = ""; next }
    inside && indent($0) == depth && /^ *<\/class-decl>/ { inside = 0; print; next }
    inside && indent($0) == depth + 2 && /^ *<data-member access=.private./ { skip = "data-member"; next }
    !inside && /^ *<class-decl name=.AddinManager. / && !/\/>$/ {
      inside = 1; depth = indent($0); sub(/ size-in-bits=.[0-9]*./, "")
    }
    { print }'
}

soname_of() {
  sed -n "1s/.* soname='\([^']*\)'.*/\1/p" "$1"
}

# abidiff of two descriptions: 0 when the second keeps every interface of the first (additions
# are compatible); otherwise prints the report and fails.
compare() {
  local status=0
  abidiff --no-added-syms --suppressions "$suppressions" "$1" "$2" > "$work/report" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/report"
    return 1
  fi
}

for library in "${libraries[@]}"; do
  describe "$library" "$work/$library.abi"
done

if [ "$mode" = update ]; then
  for library in "${libraries[@]}"; do
    baseline="abi/$library.abi"
    if [ -f "$baseline" ] && [ "$(soname_of "$baseline")" = "$(soname_of "$work/$library.abi")" ] &&
       ! compare "$baseline" "$work/$library.abi"; then
      echo "abi.sh: $library changes incompatibly but keeps the SONAME $(soname_of "$baseline")." >&2
      echo "  Undo the change, or raise the major version in CMakeLists.txt (a new SONAME), then update." >&2
      exit 1
    fi
    cp "$work/$library.abi" "$baseline"
    echo "abi.sh: wrote $baseline ($(soname_of "$baseline"))"
  done
  echo "abi.sh: commit abi/ with the change; a new SONAME needs its line in CHANGELOG.md"
  exit 0
fi

failed=0
for library in "${libraries[@]}"; do
  baseline="abi/$library.abi"
  current="$work/$library.abi"
  if [ ! -f "$baseline" ]; then
    echo "abi.sh: $library has no baseline $baseline (scripts/abi.sh update writes it)" >&2
    failed=1
    continue
  fi
  soname="$(soname_of "$baseline")"
  if [ "$(soname_of "$current")" != "$soname" ]; then
    echo "abi.sh: $library's SONAME is $(soname_of "$current"), its baseline's $soname:" \
      "write the baselines anew (scripts/abi.sh update) in the same commit" >&2
    failed=1
    continue
  fi
  if ! compare "$baseline" "$current"; then
    echo "abi.sh: $library changes its public ABI incompatibly against $baseline (above)." >&2
    echo "  Undo the change; or, for a break made on purpose, raise the major version in CMakeLists.txt" \
      "(a new SONAME), run scripts/abi.sh update and add a line to CHANGELOG.md, in one commit." >&2
    failed=1
  elif ! abidiff --suppressions "$suppressions" "$baseline" "$current" > /dev/null; then
    echo "abi.sh: $library adds interfaces its baseline lacks (compatible; scripts/abi.sh update records them)"
  fi
  if ! grep -qF "\`$soname\`" CHANGELOG.md; then
    echo "abi.sh: CHANGELOG.md does not name $soname (a new SONAME comes with its line there)" >&2
    failed=1
  fi
  # The first baseline committed with this SONAME: every later one must be compatible with it, so
  # that a break cannot be written into the baseline without a new SONAME.
  if git rev-parse --is-inside-work-tree > /dev/null 2>&1 && [ "$(git rev-parse --is-shallow-repository)" = false ]; then
    first=""
    for commit in $(git log --reverse --format=%H -- "$baseline"); do
      git show "$commit:$baseline" > "$work/first.abi" 2> /dev/null || continue
      if [ "$(soname_of "$work/first.abi")" = "$soname" ]; then
        first="$commit"
        break
      fi
    done
    if [ -n "$first" ] && ! cmp -s "$work/first.abi" "$baseline" && ! compare "$work/first.abi" "$baseline"; then
      echo "abi.sh: $baseline breaks the ABI of $soname as first recorded (commit ${first:0:12}) without a new SONAME" >&2
      failed=1
    fi
  else
    echo "abi.sh: no full git history here: the baselines are not compared with their first version"
  fi
done
if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "abi.sh: the public ABI of ${libraries[*]} is compatible with abi/"
