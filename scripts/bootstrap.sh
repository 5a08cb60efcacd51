#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and demos with.
# Idempotent: does nothing (and touches no network) when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libssl-dev openssl
  zlib1g-dev libminizip-dev zip unzip
  libxmlrpc-c++8-dev libcurl4-openssl-dev
  libsqlite3-dev sqlite3 libsodium-dev libpq-dev postgresql-15
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-tools-dev qt6-tools-dev-tools
  libqt6svg6 qt6-qpa-plugins libgl-dev libxkbcommon-dev libxcb1-dev
  fonts-dejavu-core fonts-dejavu-extra
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libdw-dev elfutils libexpat1-dev libxml2-utils
  python3 gdb procps time bc util-linux xvfb xauth x11-utils curl desktop-file-utils
  debhelper dpkg-dev fakeroot lintian scdoc man-db dpkg-repack
  shellcheck
  libcli11-dev libmicrohttpd-dev libinih-dev libdebuginfod-dev debuginfod
  libkainjow-mustache-dev chromium chromium-driver python3-selenium tidy
  clang libclang-rt-14-dev llvm-14
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
