#!/usr/bin/env bash
# Makes a network namespace that stands for the board, so that panelsim and panelpush, which
# both use UDP port 4711, can run on one machine. Needs root and iproute2's ip.
#   board-netns.sh up     namespace "panelboard": the board at 198.18.0.2, this host at 198.18.0.1
#   board-netns.sh down   removes it again
# Both may be run again: up makes only what is missing (also after an up that stopped half
# way), down removes what is there. Then: ip netns exec panelboard panelsim 198.18.0.2   and
# panelpush IMAGE 198.18.0.2
# 198.18.0.0/15 is set aside for tests of network devices; the two addresses exist only on the
# pair of virtual links made here.
set -euo pipefail

namespace=panelboard
host_link=pp-host
board_link=pp-board
host_address=198.18.0.1/30
board_address=198.18.0.2/30
me=${0##*/}

fail() {
  echo "$me: $*" >&2
  exit 1
}

namespace_exists() {
  local name rest
  while read -r name rest; do
    [ "$name" = "$namespace" ] && return 0
  done < <(ip netns list)
  return 1
}

host_link_exists() {
  ip link show dev "$host_link" >/dev/null 2>&1
}

board_link_exists() {
  ip -n "$namespace" link show dev "$board_link" >/dev/null 2>&1
}

up() {
  namespace_exists || ip netns add "$namespace"
  if ! board_link_exists; then
    # A host end without its board end is left from an up that stopped half way.
    if host_link_exists; then ip link delete "$host_link"; fi
    ip link add "$host_link" type veth peer name "$board_link" netns "$namespace"
  fi
  # replace adds the address, or leaves it as it is when it is there already.
  ip addr replace "$host_address" dev "$host_link"
  ip link set "$host_link" up
  ip -n "$namespace" addr replace "$board_address" dev "$board_link"
  ip -n "$namespace" link set "$board_link" up
  ip -n "$namespace" link set lo up
  echo "board namespace $namespace is up: run 'ip netns exec $namespace panelsim ${board_address%/*}'"
}

down() {
  if ! namespace_exists && ! host_link_exists; then
    echo "board namespace $namespace is not there: nothing to remove"
    return
  fi
  # The host end first: deleting it takes the board end with it at once, while the links of
  # a deleted namespace go some time after.
  if host_link_exists; then ip link delete "$host_link"; fi
  if namespace_exists; then ip netns delete "$namespace"; fi
  echo "board namespace $namespace is removed"
}

case "${1:-}" in
up | down) ;;
*)
  echo "usage: $me up|down" >&2
  exit 2
  ;;
esac
[ "$EUID" -eq 0 ] || fail "network namespaces need root: run it as root (sudo $0 $1)"
command -v ip >/dev/null || fail "needs ip from iproute2: apt-get install iproute2"
"$1"
