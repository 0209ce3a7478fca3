#!/usr/bin/env bash
# Configures (once) and builds into ./build. Extra arguments are ninja targets.
# QV_BUILD_DIR chooses another build folder, QV_BUILD_TYPE the build type and
# QV_SANITIZE (address or thread) an instrumented build (scripts/sanitize.sh),
# QV_LEAN=0 the usual build instead of the lean one (cmake/lean.cmake),
# QV_JOBS the number of compile jobs (default: every core).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
BUILD="${QV_BUILD_DIR:-$ROOT/build}"
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
OPTIONS=()
# A sanitizer build needs no benchmarks; its flags are checked at every run, so
# a folder is never reused with other flags.
if [ -n "${QV_SANITIZE:-}" ]; then OPTIONS=(-DQV_SANITIZE="$QV_SANITIZE" -DQV_BUILD_BENCH=OFF); fi
# The lean build is the default: the test command and CI build the same way,
# so what CI proves is what a newcomer runs. QV_LEAN=0 builds the usual way
# (-O2, no unity files, with the benchmarks); the folder follows each choice.
case "${QV_LEAN:-1}" in
  0 | OFF | off | no | false) LEAN=OFF ;;
  *) LEAN=ON ;;
esac
if [ "$LEAN" = ON ]; then
  # ccache can keep files built with a precompiled header only this way.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
grep -qs "^QV_LEAN:BOOL=$LEAN\$" "$BUILD/CMakeCache.txt" || OPTIONS+=(-DQV_LEAN="$LEAN")
if [ ! -f "$BUILD/build.ninja" ] || ((${#OPTIONS[@]})); then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${QV_BUILD_TYPE:-RelWithDebInfo}" "${LAUNCHER[@]}" \
    "${OPTIONS[@]}" >/dev/null
fi
cmake --build "$BUILD" -j"${QV_JOBS:-$(nproc)}" ${1:+--target "$@"}
