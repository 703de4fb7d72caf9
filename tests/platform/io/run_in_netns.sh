#!/bin/sh
# Runs a test program inside a new user and network namespace whose loopback carries known addresses, so the
# interface and multicast tests see a network of their own. Exits 77 (skipped) where no namespace can be made.
prog="$1"
if ! command -v ip >/dev/null 2>&1; then
    echo "skipped: the ip tool (iproute2) is missing"
    exit 77
fi
if ! unshare -rn true 2>/dev/null; then
    echo "skipped: no network namespace can be made here (unshare -rn failed)"
    exit 77
fi
QUIL_TEST_OWN_NETNS=1 exec unshare -rn sh -ec '
ip link set lo up
ip link set lo multicast on
ip addr add 10.77.0.5/24 dev lo
ip -6 addr add fd00:77::5/64 dev lo nodad
ip route add 224.0.0.0/4 dev lo
exec "$0"' "$prog"
