#!/usr/bin/env bash
# End-to-end load run: the real binary, built to run a stand-in status tool
# that prints a saved document, scraped over loopback at log level info (and
# once at debug) for each benchmark document. Prints one JSON line per run
# and a summary table.
#
#   bench/run-e2e.sh                     # build build-h and run everything
#   CORVANE_BIN=/path/corvane bench/run-e2e.sh   # a binary built with
#       -DCORVANE_CRM_MON_PATH=<repo>/bench/crm_mon_standin.sh
#   DOCS="large" LONG=0 bench/run-e2e.sh # fewer documents, no 1,000-scrape run
#
# Knobs (environment): DOCS, SCRAPES (sequential scrapes per encoding, 50),
# LONG (total scrapes of the flatness run on large.xml, 1000), WRK_SECONDS
# (10), DEBUG_SCRAPES (20), REPEAT (runs per document at info, 3).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
out=${BENCH_OUT:-$repo/bench/out}
docs_src=${CORVANE_BENCH_DOCS:-/work/shared/bench}
build=${BUILD_DIR:-$repo/build-h}
standin=$here/crm_mon_standin.sh

DOCS=${DOCS:-"small medium large large-remote"}
SCRAPES=${SCRAPES:-50}
LONG=${LONG:-1000}
WRK_SECONDS=${WRK_SECONDS:-10}
DEBUG_SCRAPES=${DEBUG_SCRAPES:-20}
REPEAT=${REPEAT:-3}

for tool in xz python3 wrk; do
  if ! command -v "$tool" >/dev/null; then
    if [ "$tool" = wrk ]; then
      echo "note: wrk is not installed (apt-get install wrk); throughput is skipped" >&2
      WRK_SECONDS=0
    else
      echo "missing $tool" >&2
      exit 2
    fi
  fi
done

if [ -z "${CORVANE_BIN:-}" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BENCH=ON \
    -DCORVANE_CRM_MON_PATH="$standin" >/dev/null
  cmake --build "$build" -j2 --target corvane >/dev/null
  CORVANE_BIN=$build/corvane
fi
if ! grep -qaF "$standin" "$CORVANE_BIN"; then
  echo "$CORVANE_BIN was not built with -DCORVANE_CRM_MON_PATH=$standin" >&2
  exit 2
fi

mkdir -p "$out/docs" "$out/runs"
for d in $DOCS; do
  [ -s "$out/docs/$d.xml" ] || xz -dc "$docs_src/$d.xml.xz" >"$out/docs/$d.xml"
done

results=$out/e2e-$(date +%Y%m%d-%H%M%S).jsonl
echo "# load before: $(cut -d' ' -f1-3 /proc/loadavg)  cores: $(nproc)" | tee "$results"

run() { python3 "$here/e2e_load.py" --bin "$CORVANE_BIN" --workdir "$out/runs" "$@" | tee -a "$results"; }

for d in $DOCS; do
  doc=$out/docs/$d.xml
  for i in $(seq 1 "$REPEAT"); do
    extra=()
    if [ "$i" -eq 1 ]; then
      extra+=(--compression --wrk "$WRK_SECONDS")
      [ "$d" = large ] && [ "$LONG" -gt 0 ] && extra+=(--long "$LONG")
    else
      extra+=(--wrk 0)
    fi
    run --doc "$doc" --level info --scrapes "$SCRAPES" "${extra[@]}"
  done
  run --doc "$doc" --level debug --scrapes "$DEBUG_SCRAPES" --concurrent 0 --wrk 0 --max-size 1GB --check-log
done

echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
python3 "$here/summarize_e2e.py" "$results"
