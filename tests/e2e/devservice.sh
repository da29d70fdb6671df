#!/usr/bin/env bash
# Starts or stops the development service for the end-to-end tests, on free loopback ports.
#   devservice.sh start <state folder>   writes <state folder>/ready.json once listening
#   devservice.sh stop <state folder>
set -euo pipefail
action=$1
state=$2
root="$(cd "$(dirname "$0")/../.." && pwd)"

case "$action" in
start)
  "$0" stop "$state" || true
  rm -rf "$state"
  mkdir -p "$state"
  if [[ ! -d "$root/devservice/node_modules" ]]; then
    echo "devservice/node_modules is missing: run scripts/deps.sh" >&2
    exit 1
  fi
  # Detached, with its own output file, so the test runner does not wait on its pipes.
  VELL_DEV_REST_PORT=0 VELL_DEV_RT_PORT=0 VELL_DEV_MEDIA_PORT=0 \
    VELL_DEV_FIXED_OTP=24680 VELL_DEV_PASSWORD=e2e-password VELL_DEV_OTP_GAP=0 \
    VELL_DEV_READY_FILE="$state/ready.json" \
    setsid node "$root/devservice/server.js" </dev/null >"$state/devservice.log" 2>&1 &
  echo $! >"$state/pid"
  for _ in $(seq 1 150); do
    [[ -f "$state/ready.json" ]] && { cat "$state/ready.json"; echo; exit 0; }
    kill -0 "$(cat "$state/pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "the development service did not start:" >&2
  cat "$state/devservice.log" >&2
  exit 1
  ;;
stop)
  if [[ -f "$state/pid" ]]; then
    kill "$(cat "$state/pid")" 2>/dev/null || true
    rm -f "$state/pid"
  fi
  ;;
*)
  echo "usage: $0 start|stop <state folder>" >&2
  exit 2
  ;;
esac
