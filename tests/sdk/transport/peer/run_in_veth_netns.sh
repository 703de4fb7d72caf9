#!/bin/sh
# Runs a test program in a network namespace of its own: loopback up and a veth pair, v0 10.99.0.5/24 and its far
# end v1 10.99.0.2/24, with a default route on it, so datagrams to the LAN's addresses reach nobody else's sockets.
# Exit 77 (skipped) when namespaces or veth pairs can't be made here.
#   run_in_veth_netns.sh PROGRAM [ARGS...]
set -u
if [ "${ORV_IN_NETNS:-}" != 1 ]; then
    if ! command -v ip >/dev/null 2>&1 || ! unshare -rn true 2>/dev/null; then
        echo "SKIP: network namespaces (unshare -rn, iproute2) can't be made here" >&2
        exit 77
    fi
    ORV_IN_NETNS=1 QUIL_TEST_OWN_NETNS=1 exec unshare -rn "$0" "$@"
fi
ip link set lo up || exit 77
ip link add v0 type veth peer name v1 || { echo "SKIP: veth pairs can't be made here" >&2; exit 77; }
ip addr add 10.99.0.5/24 dev v0
ip addr add 10.99.0.2/24 dev v1
ip link set v0 up
ip link set v1 up
ip route add default via 10.99.0.2 dev v0 2>/dev/null || true
exec "$@"
