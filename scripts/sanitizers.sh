#!/usr/bin/env bash
# Sanitizer runs: an ASan+UBSan build that runs the unit and end-to-end
# tests (the live tests drive the same code against a real cluster, the
# tests of what the landing page, rules and dashboard show drive no code the
# others leave out, and the end-to-end tests labelled unit_covered reach no
# program line the rest of this run does not: all three stay with the plain
# build), then a TSan build that
# runs the tests where threads meet (HTTP server over plain HTTP and TLS, the
# web configuration's reloads and credential cache, logger, rate limiter,
# collector framework and scrapes, the tool runner, shutdown under load). Any
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Builds use every core ninja sees; tests run CORVANE_JOBS at a time.
jobs="${CORVANE_JOBS:-4}"
# -O1 (in the flags below) keeps the instrumented program quick and its stacks
# readable; the test code itself is built at -O0 (tests/CMakeLists.txt).
common=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++)

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-asan "${common[@]}" \
  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-asan
# The log writer is kept for the life of the process on purpose; tests that
# reset the logger drop the only pointer to it.
printf 'leak:corvane::server::Server::setupLog\n' >build-asan/lsan.supp
export LSAN_OPTIONS="suppressions=$PWD/build-asan/lsan.supp"
# A small quarantine keeps the load test's memory-growth bound meaningful.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:quarantine_size_mb=16
bash scripts/ctest-timed.sh --test-dir build-asan --output-on-failure -j "$jobs" -LE "live|presentation|unit_covered"

tsan_targets=(corvane test_server test_webconfig test_logger test_ratelimit test_collector_kit test_crm_mon test_corosync
  test_sbd test_drbd test_exporter test_exposition test_utils test_alerts test_corosync_client)
# mktime takes glibc's own time-zone lock, which TSan cannot see.
mkdir -p build-tsan
printf 'race:tzset_internal\n' >build-tsan/tsan.supp
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/build-tsan/tsan.supp"
# Asio's completion handlers pass through std::atomic_thread_fence, which TSan
# does not model; GCC says so at each of the ~190 instantiations (-Wtsan),
# which buried the build's own warnings. At worst TSan reports a race that a
# fence prevents; it has reported none.
cmake -S . -B build-tsan "${common[@]}" \
  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
# The end-to-end tests also start the program built with the stand-in tool.
if ninja -C build-tsan -t query corvane_standin >/dev/null 2>&1; then tsan_targets+=(corvane_standin); fi
cmake --build build-tsan --target "${tsan_targets[@]}"
# The tests where threads meet carry the label `threads` (tests/CMakeLists.txt).
bash scripts/ctest-timed.sh --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
