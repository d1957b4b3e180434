#!/usr/bin/env bash
# Makes a network namespace that stands for the board, so that panelsim and panelpush, which
# both use UDP port 4711, can run on one machine. Needs root.
#   tools/board-netns.sh up     namespace "panelboard": the board at 198.18.0.2, this host at 198.18.0.1
#   tools/board-netns.sh down   removes it again
# Then: ip netns exec panelboard panelsim 198.18.0.2   and   panelpush IMAGE 198.18.0.2
# 198.18.0.0/15 is set aside for tests of network devices; the two addresses exist only on the
# pair of virtual links made here.
set -euo pipefail

namespace=panelboard
host_link=pp-host
board_link=pp-board
host_address=198.18.0.1/30
board_address=198.18.0.2/30

case "${1:-}" in
up)
  ip netns add "$namespace"
  ip link add "$host_link" type veth peer name "$board_link" netns "$namespace"
  ip addr add "$host_address" dev "$host_link"
  ip link set "$host_link" up
  ip -n "$namespace" addr add "$board_address" dev "$board_link"
  ip -n "$namespace" link set "$board_link" up
  ip -n "$namespace" link set lo up
  echo "board namespace $namespace is up: run 'ip netns exec $namespace panelsim ${board_address%/*}'"
  ;;
down)
  ip netns delete "$namespace"   # takes the pair of links with it
  ;;
*)
  echo "usage: $0 up|down" >&2
  exit 2
  ;;
esac
