#!/usr/bin/env bash
# Installs what is missing, configures, builds everything and runs orvelpro with the given arguments
# ("-t" test servers, "-o" software OpenGL, "-a" marks a start by the session's autostart).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ " $* " == *" --demo "* ]]; then
    # The demo signs in against loopback peers; it arrives with the SDK bridge and the device model.
    echo "run: --demo is not built yet (issue \"SDK bridge, network manager, device state and queries, device manager," \
         "device list persistence and local groups, group manager, alarm event manager\")" >&2
    exit 2
fi
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -Wno-dev >/dev/null
ninja -C "$root/build" -j4
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    echo "run: no display; start it under a virtual X server: xvfb-run -a scripts/run.sh $*" >&2
    exit 1
fi
exec "$root/build/bin/orvelpro" "$@"
