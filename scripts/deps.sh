#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run the client.
# Idempotent: packages already present are skipped by apt-get and npm ci.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  libx11-dev openssl
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev
  qt6-httpserver-dev qt6-image-formats-plugins qt6-qpa-plugins libqt6svg6 libqt6opengl6-dev
  qcoro-qt6-dev libsodium-dev libsecret-1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  mingw-w64 wine wine64 xvfb xauth x11-utils libx11-dev libxtst-dev
  webp fonts-noto-color-emoji python3-numpy python3-pil
  libtgowt-dev protobuf-compiler libprotobuf-dev nftables
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

command -v npm >/dev/null || APT_PACKAGES+=(nodejs)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  # Only the install step is elevated, and only when not already root.
  as_root=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "deps.sh: missing ${missing[*]}; run as root or install sudo" >&2; exit 1; }
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node packages of the development service and of the test peers, from committed lock files.
for dir in devservice tests/realtime/peer tests/media/peer; do
  if [[ -f "$dir/package-lock.json" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
