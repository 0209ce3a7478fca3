#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs every test
# (widget tests offscreen). Extra arguments go to ctest (e.g. -R Settings).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
t0=$SECONDS

bash scripts/setup.sh
echo "[test] packages ready after $((SECONDS - t0)) s"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$(mktemp -d)"; chmod 700 "$XDG_RUNTIME_DIR"
# Tests never read the developer's own settings or environment choices.
export XDG_CONFIG_HOME="$(mktemp -d)"
unset TAVR_SERVER_URL TAVR_SERVER TAVR_ENV TAVR_TIMEOUT TAVR_DEFAULT_SERVER || true

# QV_BUILD_TARGETS: build only these targets (scripts/sanitize.sh ... core).
# shellcheck disable=SC2086
bash scripts/build.sh ${QV_BUILD_TARGETS:-}
echo "[test] built after $((SECONDS - t0)) s"

BUILD="${QV_BUILD_DIR:-$ROOT/build}"
# QV_TEST_TIMEOUT: the seconds a test may take before ctest calls it hung.
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout "${QV_TEST_TIMEOUT:-300}" --no-tests=error "$@"
echo "[test] done after $((SECONDS - t0)) s"
