#!/usr/bin/env bash
# Makes network namespaces that stand for boards, so that panelsim and panelpush, which both
# use UDP port 4711, can run on one machine. Needs root and iproute2's ip.
#   board-netns.sh up         namespace "panelboard": the board at 198.18.0.2, this host at 198.18.0.1
#   board-netns.sh up COUNT   a wall of COUNT boards (1 to 64), each in a namespace of its own:
#                             "panelboardN" with board N at 198.18.1.(N+1), this host at 198.18.1.1
#                             on the bridge pp-wall; boards of an earlier, larger wall are removed
#   board-netns.sh down       removes them all again
# Each may be run again: up makes only what is missing (also after an up that stopped half
# way), down removes what is there. Then: ip netns exec panelboard panelsim 198.18.0.2   and
# panelpush IMAGE 198.18.0.2; for a wall of two, ip netns exec panelboard1 panelsim 198.18.1.2,
# ip netns exec panelboard2 panelsim 198.18.1.3 and panelpush IMAGE 198.18.1.2,198.18.1.3
# 198.18.0.0/15 is set aside for tests of network devices; the addresses exist only on the
# virtual links made here.
set -euo pipefail

namespace=panelboard
host_link=pp-host
board_link=pp-board
host_address=198.18.0.1/30
board_address=198.18.0.2/30
# The wall: board N in namespace panelboardN, its link pp-wallN on this host's bridge.
wall_bridge=pp-wall
wall_prefix=198.18.1
wall_host_address=$wall_prefix.1/24
max_boards=64
me=${0##*/}

fail() {
  echo "$me: $*" >&2
  exit 1
}

usage() {
  echo "usage: $me up [COUNT] | down" >&2
  exit 2
}

namespace_exists() {
  local name rest
  while read -r name rest; do
    [ "$name" = "$1" ] && return 0
  done < <(ip netns list)
  return 1
}

link_exists() {
  ip link show dev "$1" >/dev/null 2>&1
}

link_exists_in() {
  ip -n "$1" link show dev "$2" >/dev/null 2>&1
}

# The numbers of the wall's boards that are there: a namespace or a link of this host.
wall_boards() {
  {
    ip netns list | sed -n 's/^panelboard\([0-9][0-9]*\)\b.*/\1/p'
    ip -o link show | sed -n 's/^[0-9]*: pp-wall\([0-9][0-9]*\)[@:].*/\1/p'
  } | sort -n -u
}

# Makes the namespace with its board end of a veth pair, whose other end is host_end here.
make_board() {
  local space=$1 host_end=$2 address=$3
  namespace_exists "$space" || ip netns add "$space"
  if ! link_exists_in "$space" "$board_link"; then
    # A host end without its board end is left from an up that stopped half way.
    if link_exists "$host_end"; then ip link delete "$host_end"; fi
    ip link add "$host_end" type veth peer name "$board_link" netns "$space"
  fi
  ip -n "$space" addr replace "$address" dev "$board_link"
  ip -n "$space" link set "$board_link" up
  ip -n "$space" link set lo up
}

# The host end first: deleting it takes the board end with it at once, while the links of
# a deleted namespace go some time after.
remove_board() {
  local space=$1 host_end=$2
  if link_exists "$host_end"; then ip link delete "$host_end"; fi
  if namespace_exists "$space"; then ip netns delete "$space"; fi
}

up_one() {
  make_board "$namespace" "$host_link" "$board_address"
  # replace adds the address, or leaves it as it is when it is there already.
  ip addr replace "$host_address" dev "$host_link"
  ip link set "$host_link" up
  echo "board namespace $namespace is up: run 'ip netns exec $namespace panelsim ${board_address%/*}'"
}

up_wall() {
  local count=$1 n list=""
  link_exists "$wall_bridge" || ip link add "$wall_bridge" type bridge
  ip addr replace "$wall_host_address" dev "$wall_bridge"
  ip link set "$wall_bridge" up
  for n in $(wall_boards); do
    [ "$n" -gt "$count" ] && remove_board "$namespace$n" "$wall_bridge$n"
  done
  for ((n = 1; n <= count; n++)); do
    make_board "$namespace$n" "$wall_bridge$n" "$wall_prefix.$((n + 1))/24"
    ip link set "$wall_bridge$n" master "$wall_bridge"
    ip link set "$wall_bridge$n" up
    list+="${list:+,}$wall_prefix.$((n + 1))"
  done
  echo "wall of $count boards is up: run 'ip netns exec ${namespace}N panelsim $wall_prefix.M' for each board N from 1" \
    "to $count with M = N + 1, then 'panelpush IMAGE $list'"
}

down() {
  local boards n removed=0
  boards=$(wall_boards)
  if namespace_exists "$namespace" || link_exists "$host_link"; then
    remove_board "$namespace" "$host_link"
    echo "board namespace $namespace is removed"
    removed=1
  fi
  if [ -n "$boards" ] || link_exists "$wall_bridge"; then
    for n in $boards; do remove_board "$namespace$n" "$wall_bridge$n"; done
    if link_exists "$wall_bridge"; then ip link delete "$wall_bridge"; fi
    echo "wall of $(echo "$boards" | grep -c .) boards is removed"
    removed=1
  fi
  [ "$removed" -eq 1 ] || echo "board namespace $namespace is not there: nothing to remove"
}

case "${1:-}" in
up)
  [ "$#" -le 2 ] || usage
  if [ "$#" -eq 2 ]; then
    [[ "$2" =~ ^[0-9]+$ ]] && [ "$((10#$2))" -ge 1 ] && [ "$((10#$2))" -le "$max_boards" ] ||
      { echo "$me: COUNT must be a whole number from 1 to $max_boards, not '$2'" >&2; exit 2; }
  fi
  ;;
down) [ "$#" -eq 1 ] || usage ;;
*) usage ;;
esac
[ "$EUID" -eq 0 ] || fail "network namespaces need root: run it as root (sudo $0 $*)"
command -v ip >/dev/null || fail "needs ip from iproute2: apt-get install iproute2"
if [ "$1" = down ]; then
  down
elif [ "$#" -eq 2 ]; then
  up_wall "$((10#$2))"
else
  up_one
fi
