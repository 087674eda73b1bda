#!/usr/bin/env bash
# Installs everything BrightKeeper needs to build and test on Debian 12.
# Idempotent and non-interactive: packages already present are left alone.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libfmt-dev nlohmann-json3-dev libzstd-dev libsodium-dev libssl-dev
  libcurl4-openssl-dev libssh2-1-dev libsqlite3-dev libutf8proc-dev libre2-dev
  libpugixml-dev libbrotli-dev libhowardhinnant-date-dev libcli11-dev
  librust-blake3-dev b3sum
  libgtest-dev libgmock-dev libbenchmark-dev
  libsecret-1-dev gnome-keyring dbus
  python3
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "install-deps.sh: installing ${missing[*]} needs root or a working sudo (run as root, or install sudo)" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
