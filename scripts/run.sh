#!/usr/bin/env bash
# Builds the client, starts the development service in the background and the client against
# it; the service stops when the client ends. Arguments go to the client (--minimized, ...).
#   VELL_SKIP_DEPS=1   do not run scripts/deps.sh first
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [[ "${VELL_SKIP_DEPS:-0}" != 1 ]]; then
  bash scripts/deps.sh
fi

build="${VELL_BUILD_DIR:-$root/build}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target corvantine_vell

state="$build/devservice-run"
mkdir -p "$state"
rm -f "$state/ready.json"
# The state file keeps sign-ins and new accounts from one run to the next.
VELL_DEV_READY_FILE="$state/ready.json" VELL_DEV_STATE_FILE="$state/state.json" node devservice/server.js >"$state/devservice.log" 2>&1 &
service=$!
stop_service() { kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; }
trap stop_service EXIT
for _ in $(seq 1 100); do
  [[ -f "$state/ready.json" ]] && break
  if ! kill -0 "$service" 2>/dev/null; then
    echo "The development service did not start (is another one already on ports 8443/8444?):" >&2
    cat "$state/devservice.log" >&2
    exit 1
  fi
  sleep 0.1
done
[[ -f "$state/ready.json" ]] || { echo "The development service did not become ready:" >&2; cat "$state/devservice.log" >&2; exit 1; }
echo "Development service on 127.0.0.1:8443 (REST) and 127.0.0.1:8444 (Socket.IO); its log, with the one-time codes: $state/devservice.log"

"$build/corvantine_vell" "$@"
