#!/usr/bin/env bash
# Runs a command in a network namespace of its own: loopback, and a pair of virtual links with a
# private address (LiveKit's node client gathers no loopback candidates). Nothing in it can
# reach another machine, so the media tests never send a packet off this one.
set -euo pipefail
if [[ "${VELL_IN_NETNS:-}" == 1 ]]; then exec "$@"; fi
if ! unshare -rn true 2>/dev/null; then
  echo "netns.sh: cannot create a network namespace (unshare -rn); media tests need one" >&2
  exit 1
fi
export VELL_IN_NETNS=1
exec unshare -rn bash -c '
  ip link set lo up
  if ip link add vell0 type veth peer name vell1 2>/dev/null; then
    ip addr add 10.201.0.1/24 dev vell0 && ip link set vell1 up && ip link set vell0 up
  fi
  exec "$@"' netns "$@"
