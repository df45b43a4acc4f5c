#!/usr/bin/env bash
# Installs the Debian packages that VMQuor needs to build, run and test; only what is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  # the build's own code-signing anchor and the module signatures
  openssl
  # libraries
  qt6-base-dev qt6-translations-l10n libssl-dev libsqlite3-dev zlib1g-dev libfuse3-dev libp11-kit-dev
  # tests
  libgtest-dev libgmock-dev softhsm2 xvfb xauth fonts-dejavu-core dosfstools fusefat
  # the word list of weak passwords, made during the build
  wngerman wamerican john-data
  # system events: hot keys, input activity, idle time, sleep and new media
  libxcb1-dev libxcb-keysyms1-dev libxcb-xinput-dev libxcb-screensaver0-dev libxcb-xtest0-dev libxkbcommon-x11-dev dbus
  # opening a drive in the file manager
  xdg-utils
  # the engine's drive tools
  fuse3 e2fsprogs fuse2fs ntfs-3g fdisk util-linux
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

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
