#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each one for
# a short while on its seed corpus plus the saved crash inputs, two targets
# at a time (CORVANE_FUZZ_JOBS). A crash, a sanitizer report or a leak fails the
# run; the input is kept under build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs="${CORVANE_FUZZ_JOBS:-2}"
seconds="${CORVANE_FUZZ_SECONDS:-15}"
build=build-fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build "$build" --target fuzz_all

# One target's run: its output goes to its log, its status is the fuzzer's.
fuzz_one() {
  local name="$1"
  local seeds="fuzz/corpus/$name" work="$build/corpus/$name" artifacts="$build/artifacts/$name"
  rm -rf "$work" && mkdir -p "$work" "$artifacts"
  local inputs=("$work" "$seeds")
  [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${inputs[@]}" >"$build/fuzz_$name.log" 2>&1
}

names=()
for seeds in fuzz/corpus/*/; do names+=("$(basename "$seeds")"); done

# Each target is one process on one core, so `jobs` of them share the time.
failed=()
declare -A running=()
# Waits for one running target and reports it.
reap_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local name="${running[$pid]}"
  unset "running[$pid]"
  if [ "$status" -eq 0 ]; then
    echo "== fuzz_$name ran ${seconds}s: $(grep -E '^stat::number_of_executed_units' "$build/fuzz_$name.log" || echo 'no stats')"
  else
    echo "== fuzz_$name failed (status $status)"
    tail -n 60 "$build/fuzz_$name.log"
    failed+=("$name")
  fi
}
for name in "${names[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do reap_one; done
  fuzz_one "$name" &
  running[$!]="$name"
done
while [ ${#running[@]} -gt 0 ]; do reap_one; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#names[@]} fuzz targets ran clean"
