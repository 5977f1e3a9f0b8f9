#!/usr/bin/env bash
# Installs the dependencies, builds corvane and runs it on 127.0.0.1:8080
# against the bundled sample cluster: the real crm_mon reads a saved CIB
# through CIB_file. Logs go to ./run/ instead of /var/log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target corvane
mkdir -p run
cat > run/corvane.yaml <<YAML
address: 127.0.0.1
port: 8080
log:
  level: info
  log_path: $PWD/run/exporter.log
YAML
export CIB_file="$PWD/fixtures/cib/sample-cluster.xml"
exec ./build/corvane --config run/corvane.yaml "$@"
