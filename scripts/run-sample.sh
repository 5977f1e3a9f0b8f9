#!/usr/bin/env bash
# Installs what building and running need (no test tools), builds corvane and
# runs it on 127.0.0.1:$PORT (default 8080) against the bundled sample
# cluster: the real crm_mon reads a saved CIB through CIB_file. Logs go to
# ./run/ instead of /var/log. crm_mon refuses its HTML mode on a saved CIB,
# so /html answers 503 here; on a live node it works.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${PORT:-8080}"
[[ "$port" =~ ^[0-9]+$ ]] || { echo "PORT must be a port number, not $port" >&2; exit 2; }
# Runs one set-up step; a failure names the step, so a new user knows
# whether the packages, the configuration or the compiler stopped it.
step() {
  local what="$1"; shift
  if ! "$@"; then
    echo "run-sample.sh: $what failed (command: $*); see the messages above" >&2
    exit 1
  fi
}
step "installing the Debian packages" bash scripts/install-deps.sh run
step "configuring the build" cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF
step "building corvane" cmake --build build --target corvane
mkdir -p run
cat > run/corvane.yaml <<YAML
address: 127.0.0.1
port: $port
log:
  level: info
  log_path: $PWD/run/exporter.log
YAML
export CIB_file="$PWD/fixtures/cib/sample-cluster.xml"
echo "corvane: serving the sample cluster on http://127.0.0.1:$port/ (metrics at /metrics, log in run/exporter.log); press Ctrl+C to stop"
# No Corosync runs here: its collector would only log that it fails.
exec ./build/corvane --config run/corvane.yaml --no-collector.corosync "$@"
