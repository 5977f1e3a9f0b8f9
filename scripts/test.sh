#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/ccache-env.sh
use_ccache "$PWD"
cmake -S . -B build -G Ninja -DBUILD_TESTING=ON
cmake --build build
# Four at a time, whatever the cores: most tests wait on processes and
# sockets more than they compute (on 2 cores the suite without the live
# tests took 86 s two at a time, 56 s three, 43 s four, 44 s six), and the
# live tests take one lock among themselves.
bash scripts/ctest-timed.sh --test-dir build --output-on-failure -j "${CORVANE_JOBS:-4}" "$@"
