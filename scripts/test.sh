#!/usr/bin/env bash
# Configures, builds and runs every test. Exits non-zero on any failure.
#   --sanitize  builds into build-sanitize with AddressSanitizer and UndefinedBehaviorSanitizer
# Any other arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
if [[ ${1:-} == --sanitize ]]; then
  sanitize=1
  shift
fi
JOBS=${JOBS:-$(nproc)}
# Keep memory in check on small machines: about 1.5 GiB per compile job.
mem_jobs=$(( $(awk '/MemAvailable/ {print $2}' /proc/meminfo) / 1500000 ))
(( mem_jobs >= 1 && mem_jobs < JOBS )) && JOBS=$mem_jobs

config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if (( sanitize )); then
  BUILD_DIR=${BUILD_DIR:-build-sanitize}
  # The benchmarks measure speed, which a sanitized build cannot tell.
  config+=(-DVELL_SANITIZE=ON -DVELL_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
else
  BUILD_DIR=${BUILD_DIR:-build}
fi

cmake -S . -B "$BUILD_DIR" -G Ninja "${config[@]}"
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
# A test that fails is run once more before it counts: the media calls can lose their
# signalling under a fully loaded machine. A test that fails twice fails the run.
ctest --output-on-failure -j "$JOBS" --timeout 600 --repeat until-pass:2 "$@"
