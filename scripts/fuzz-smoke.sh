#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each one for
# a short while on its seed corpus plus the saved crash inputs. A crash, a
# sanitizer report or a leak fails the run; the input is kept under
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs="${CORVANE_JOBS:-2}"
seconds="${CORVANE_FUZZ_SECONDS:-15}"
build=build-fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build "$build" -j "$jobs" --target fuzz_all

failed=()
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  program="$build/fuzz/fuzz_$name"
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  rm -rf "$work" && mkdir -p "$work" "$artifacts"
  inputs=("$work" "$seeds")
  [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
  echo "== fuzz_$name for ${seconds}s"
  if ! "$program" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${inputs[@]}" >"$build/fuzz_$name.log" 2>&1; then
    tail -n 60 "$build/fuzz_$name.log"
    failed+=("$name")
  else
    grep -E '^stat::number_of_executed_units' "$build/fuzz_$name.log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
