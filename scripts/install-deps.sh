#!/usr/bin/env bash
# Installs the Debian packages corvane needs.
#   install-deps.sh        everything: build, run, every test, the package build
#   install-deps.sh run    only what building and running the program need
#   install-deps.sh list-run  prints the packages the run mode may install
set -euo pipefail

mode="${1:-all}"

run_packages=(
  build-essential cmake ninja-build pkg-config
  libboost-dev libexpat1-dev libyaml-cpp-dev zlib1g-dev libzstd-dev
  libprotobuf-dev protobuf-compiler golang-github-prometheus-client-model-dev
  libssl-dev libcrypt-dev   # TLS and bcrypt for the web configuration
  libquorum-dev libvotequorum-dev libcfg-dev libcmap-dev   # Corosync's client libraries
  pacemaker-cli-utils
)
test_packages=(
  git curl procps openssl   # openssl makes the TLS tests' certificates
  ccache                    # shared by the test build and the first-run check
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  prometheus chromium python3 python3-prometheus-client python3-yaml
  clang libclang-rt-14-dev
  debhelper lintian systemd man-db
  corosync pacemaker    # the live tests' one-node cluster
  fence-agents          # fence_dummy, the live fence tests' device for ghost targets
  sbd mount             # SBD on loop devices (losetup), never its daemon
  golang-github-prometheus-exporter-toolkit-dev   # its web-configuration test files
  iproute2              # the two-node Corosync test's namespaces
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

case "$mode" in
  all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  run) packages=("${run_packages[@]}") ;;
  # What the run mode may install on a machine that has none of it: the
  # first-run check removes these to stand for a fresh machine.
  list-run) printf '%s\n' "${run_packages[@]}" pacemaker-remote; exit 0 ;;
  *) echo "usage: $0 [run|list-run]" >&2; exit 2 ;;
esac

# crm_mon's package needs the cluster stack (pacemaker, which brings
# corosync) or the remote executor. A machine without either that only wants
# to run the program gets the smaller executor, and its daemon is neither
# started nor enabled: the sample needs the tool, not a cluster.
quiet_remote=""
if [ "$mode" = run ] && ! installed pacemaker && ! installed pacemaker-remote; then
  packages+=(pacemaker-remote)
  quiet_remote=yes
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ -n "$quiet_remote" ] && [ ! -e /usr/sbin/policy-rc.d ]; then
  # Debian's switch that keeps maintainer scripts from starting services.
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod 0755 /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
if [ -n "$quiet_remote" ]; then
  if [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now --quiet pacemaker_remote.service
  else
    # Without systemd running, update-rc.d takes the init script's links away
    # and, where systemctl exists, the unit's links too (offline).
    # deb-systemd-helper is not for this: it refuses to run outside a
    # package's maintainer scripts.
    $SUDO update-rc.d pacemaker_remote disable >/dev/null
  fi
fi
