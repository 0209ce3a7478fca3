#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the local stand-in
# server on 127.0.0.1:7777 (unless one already answers there) and the program
# against it. Settings of this dev run live in ./.dev-home, apart from your own.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
PORT="${QV_DEVSERVER_PORT:-7777}"
BASE="http://127.0.0.1:$PORT"

bash scripts/setup.sh
bash scripts/build.sh quorvex quorvex-devserver
BUILD="${QV_BUILD_DIR:-$ROOT/build}"

DEVSERVER_PID=""
cleanup() { [ -n "$DEVSERVER_PID" ] && kill "$DEVSERVER_PID" 2>/dev/null || true; }
trap cleanup EXIT

if ! curl -fsS --max-time 1 "$BASE/healthz" >/dev/null 2>&1; then
  mkdir -p "$ROOT/.dev-home/devserver-data"
  "$BUILD/quorvex-devserver" --port "$PORT" --data "$ROOT/.dev-home/devserver-data" --env dev &
  DEVSERVER_PID=$!
  for _ in $(seq 1 50); do
    curl -fsS --max-time 1 "$BASE/healthz" >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
echo "[run] devserver at $BASE (sign in through its page, or: curl -X POST $BASE/__stub/signin -d '{\"user\":\"seller_one\"}')"

export XDG_CONFIG_HOME="${XDG_CONFIG_HOME_OVERRIDE:-$ROOT/.dev-home/config}"
mkdir -p "$XDG_CONFIG_HOME/tavrenor"
chmod 700 "$XDG_CONFIG_HOME/tavrenor"
CFG="$XDG_CONFIG_HOME/tavrenor/config.json"
if [ ! -f "$CFG" ]; then
  printf '{\n  "server": {\n    "base_url": "%s",\n    "timeout_seconds": 60\n  }\n}' "$BASE" >"$CFG"
  chmod 600 "$CFG"
fi
export TAVR_SERVER_URL="$BASE" TAVR_DEFAULT_SERVER="$BASE" TAVR_ENV=dev
# The stand-in serves listing pictures over https with a certificate of its
# own (made in its data folder at its first start); the program trusts it.
CA_FILE="$ROOT/.dev-home/devserver-data/tls/devserver-cert.pem"
if [ -f "$CA_FILE" ]; then
  export TAVR_CA_FILE="$CA_FILE"
else
  echo "[run] no $CA_FILE: listing pictures of a stand-in started elsewhere will not load"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "[run] no display: starting under xvfb-run"
  xvfb-run -a "$BUILD/quorvex"
else
  "$BUILD/quorvex"
fi
