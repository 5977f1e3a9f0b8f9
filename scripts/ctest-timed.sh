#!/usr/bin/env bash
# Runs ctest with the arguments given and then prints the run's slowest
# tests, whatever the outcome, so a test that became slow stands out in the
# CI log. Exits with ctest's status.
#   ctest-timed.sh CTEST_ARGS...   (CORVANE_SLOWEST: how many, default 20)
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest "$@" | tee "$log"
status=${PIPESTATUS[0]}
count="${CORVANE_SLOWEST:-20}"
echo "== the $count slowest tests of this run (seconds)"
# ctest's result lines: "12/401 Test #7: name ....   Passed    1.23 sec".
sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$log" |
  sort -rn | head -n "$count" | awk '{ printf "%8.2f  %s\n", $1, $2 }'
exit "$status"
