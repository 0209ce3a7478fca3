#!/usr/bin/env bash
# Configures (once) and builds into ./build. Extra arguments are ninja targets.
# QV_BUILD_DIR chooses another build folder, QV_BUILD_TYPE the build type and
# QV_SANITIZE (address or thread) an instrumented build (scripts/sanitize.sh).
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
if [ ! -f "$BUILD/build.ninja" ] || ((${#OPTIONS[@]})); then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${QV_BUILD_TYPE:-RelWithDebInfo}" "${LAUNCHER[@]}" \
    "${OPTIONS[@]}" >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" ${1:+--target "$@"}
