#!/bin/sh
# Runs a test program inside a network namespace of its own with a fake UPnP gateway beside it:
#   this side: veth v0 10.99.0.5/24, default route via 10.99.0.2
#   gateway:   its own namespace, veth v1 10.99.0.2/24, tests/peers/fake_igd.py (external address 203.0.113.7)
# The program finds the gateway's table in ORV_IGD_TABLE and its switch folder in ORV_IGD_SWITCHES.
# Exit 77 (skipped) when namespaces can't be made here.
#   run_in_igd_netns.sh PEERS_DIR PROGRAM [ARGS...]
set -u
if [ "${ORV_IN_NETNS:-}" != 1 ]; then
    if ! unshare -rn true 2>/dev/null; then
        echo "SKIP: network namespaces (unshare -rn) can't be made here" >&2
        exit 77
    fi
    ORV_IN_NETNS=1 QUIL_TEST_OWN_NETNS=1 exec unshare -rn "$0" "$@"
fi
peers=$1
shift
work=$(mktemp -d /tmp/orv-igd-XXXXXX)
cleanup() {
    [ -n "${igd:-}" ] && kill "$igd" 2>/dev/null
    [ -n "${gw:-}" ] && kill "$gw" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
ip link set lo up || exit 77
ip link add v0 type veth peer name v1 || { echo "SKIP: veth pairs can't be made here" >&2; exit 77; }
unshare -n sleep 300 &
gw=$!
sleep 0.2
ip link set v1 netns "$gw" || { echo "SKIP: can't move a veth end into a namespace" >&2; exit 77; }
ip addr add 10.99.0.5/24 dev v0
ip link set v0 up
ip route add default via 10.99.0.2 dev v0
nsenter -t "$gw" -n --preserve-credentials sh -c \
    'ip link set lo up && ip addr add 10.99.0.2/24 dev v1 && ip link set v1 up && ip route add default dev v1' ||
    { echo "SKIP: can't enter the gateway's namespace" >&2; exit 77; }
mkdir "$work/switches"
nsenter -t "$gw" -n --preserve-credentials python3 "$peers/fake_igd.py" --host 10.99.0.2 --ext-ip 203.0.113.7 \
    --log "$work/igd.jsonl" --table "$work/table.json" --ready "$work/ready" --switches "$work/switches" \
    --deadline 120 2>"$work/igd.err" &
igd=$!
for _ in $(seq 1 300); do
    [ -s "$work/ready" ] && break
    sleep 0.1
done
[ -s "$work/ready" ] || { echo "fake gateway did not start:" >&2; cat "$work/igd.err" >&2; exit 1; }
ORV_IGD_TABLE="$work/table.json" ORV_IGD_SWITCHES="$work/switches" "$@"
