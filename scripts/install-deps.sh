#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test corvane.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git curl
  libboost-dev libexpat1-dev libyaml-cpp-dev zlib1g-dev libzstd-dev
  libprotobuf-dev protobuf-compiler golang-github-prometheus-client-model-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  pacemaker-cli-utils prometheus chromium python3 python3-prometheus-client
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
