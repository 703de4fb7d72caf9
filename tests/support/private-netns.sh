#!/bin/sh
# Runs one test in a network namespace of its own that holds only a loopback. The SDK binds its fixed LAN ports in
# every test that starts one, so tests run this way can run side by side. Where no namespace can be made (a
# container without the right), the test runs as it is.
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' private-netns "$@"
fi
exec "$@"
