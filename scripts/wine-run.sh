#!/bin/sh
# Run a Windows program headless under wine64 and return its exit code.
# Used as CMAKE_CROSSCOMPILING_EMULATOR (ctest, gtest_discover_tests, try_run).
#
#   wine-run.sh [--prefix=DIR] PROGRAM.exe [ARGS...]
#
# DIR (else $WINEPREFIX, else ./wineprefix) is a throw-away prefix, created on
# first use with "wineboot -i" (~10 s). Creation runs detached under a lock:
# parallel callers wait for it, and a caller killed by a timeout does not
# leave a half-made prefix behind. An existing prefix is used as it is and is
# never deleted by this script.
#
# Environment knobs:
#   WINE_RUN_PERSIST=SECONDS  how long wineserver (and wine's services) stay up
#                             after the last program exits (default 60)
#   WINE_RUN_DLLPATH=D1:D2    extra unix dirs searched for DLLs (-> WINEPATH)
#   WINE_RUN_WINEDEBUG=...    WINEDEBUG value (default "-all,err+module": quiet,
#                             but a program that cannot start names the DLL it
#                             misses; exit code 53 = 0xC0000135)
#   WINE_RUN_DEBUGGER=1       let winedbg print a backtrace on a crash (the
#                             exit code is then 0 -- local debugging only!)
#   WINE / WINESERVER         override the wine64 loader / wineserver binaries
set -eu

prefix=${WINEPREFIX:-$PWD/wineprefix}
case "${1:-}" in
  --prefix=*) prefix=${1#--prefix=}; shift ;;
esac
[ $# -ge 1 ] || { echo "usage: $0 [--prefix=DIR] PROGRAM [ARGS...]" >&2; exit 2; }
case "$prefix" in /*) ;; *) prefix=$PWD/$prefix ;; esac

WINE=${WINE:-/usr/lib/wine/wine64}
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)

export WINEPREFIX="$prefix"
export WINELOADER="$WINE"          # what /usr/bin/wine sets for a wine64-only install
export WINEARCH=win64
export WINEDEBUG="${WINE_RUN_WINEDEBUG:--all,err+module}"
# No mono (.NET) / gecko (IE) install dialogs, no winemenubuilder desktop entries.
# winedbg disabled: with wine's default AeDebug "winedbg --auto", a crashing
# program (access violation) prints a backtrace and then EXITS WITH CODE 0, so
# a segfaulting test would pass. Without it the exit code is the NTSTATUS's
# low byte (0xC0000005 -> 5).
_ov="mscoree,mshtml=;winemenubuilder.exe=d"
[ "${WINE_RUN_DEBUGGER:-0}" = 1 ] || _ov="$_ov;winedbg.exe=d"
export WINEDLLOVERRIDES="$_ov${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${WINE_RUN_DLLPATH:-}" ]; then
  # WINEPATH is ';'-separated; unix paths are accepted (seen through drive Z:)
  _wp=$(printf "%s" "$WINE_RUN_DLLPATH" | tr ":" ";")
  export WINEPATH="$_wp${WINEPATH:+;$WINEPATH}"
fi

# Run "$@" with stdio on /dev/null and every other fd closed. For wine's
# long-lived processes (wineserver, services.exe, winedevice.exe, ...): if they
# inherited the test's stdout/stderr pipe, ctest / execute_process would wait
# for them to exit (= the wineserver persistence time) after every test that
# happened to start them. perl-base is Essential in Debian.
detached() {
  perl -MPOSIX -e 'POSIX::close($_) for 3 .. 1023; exec { $ARGV[0] } @ARGV or exit 127' \
       "$@" </dev/null >/dev/null 2>&1
}

if [ "${1:-}" = --wine-run-create-prefix ]; then      # internal: runs detached, holds the lock
  [ -f "$prefix/.wine-run-ready" ] && exit 0
  [ -f "$prefix/system.reg" ] && { : > "$prefix/.wine-run-ready"; exit 0; }   # someone else's prefix
  mkdir -p "$prefix"
  detached "$WINE" wineboot -i || :
  detached "$WINESERVER" -w || :                      # until wineboot's children are done
  [ -f "$prefix/system.reg" ] || exit 1
  : > "$prefix/.wine-run-ready"
  exit 0
fi

mkdir -p "$(dirname "$prefix")"
if [ ! -f "$prefix/.wine-run-ready" ]; then
  setsid flock "$prefix.lock" "$0" --prefix="$prefix" --wine-run-create-prefix </dev/null >/dev/null 2>&1 &
  wait $! || :
  [ -f "$prefix/.wine-run-ready" ] || { echo "wine-run.sh: creating wine prefix $prefix failed" >&2; exit 1; }
fi

# Make sure a wineserver with its services is up, started detached.
# "wineserver -pN" exits 0 if it started a server, non-zero if one runs already.
(
  flock 9
  if detached "$WINESERVER" -p"${WINE_RUN_PERSIST:-60}"; then
    detached "$WINE" cmd.exe /c exit 0 || :           # boots services.exe, winedevice, ...
  fi
) 9>"$prefix.lock"

exec "$WINE" "$@"
