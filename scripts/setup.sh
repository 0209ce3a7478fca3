#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the program need,
# only those that are missing. Safe to run again; quick when all are present.
set -euo pipefail

PKGS=(
  cmake ninja-build g++ pkg-config ccache ca-certificates
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-qpa-plugins
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev zlib1g-dev
  portaudio19-dev libgtest-dev libgmock-dev libfontconfig-dev
  python3 xvfb xauth fonts-dejavu-core fonts-droid-fallback fonts-noto-color-emoji xdg-utils curl
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  APT_OPTS=(-o Acquire::Retries=3 -o DPkg::Lock::Timeout=300)
  "${SUDO[@]}" apt-get "${APT_OPTS[@]}" update -qq
  "${SUDO[@]}" apt-get "${APT_OPTS[@]}" install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi
