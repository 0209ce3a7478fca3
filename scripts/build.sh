#!/usr/bin/env bash
# Configures (once) and builds into ./build. Extra arguments are ninja targets.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
BUILD="${QV_BUILD_DIR:-$ROOT/build}"
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${QV_BUILD_TYPE:-RelWithDebInfo}" "${LAUNCHER[@]}" >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" ${1:+--target "$@"}
