#!/usr/bin/env bash
# Mouth-to-ear latency (ours and the node client, each way) and CPU of one call and of eight participants, on loopback in a
# network namespace of its own. Arguments go to the program: --rounds N, --cpu-seconds S, --dtx 0|1, --red 0|1.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake --build "$build" --target bench_media_latency >/dev/null
exec bash "$root/tests/media/netns.sh" "$build/bench/media/bench_media_latency" "$@"
