#!/usr/bin/env bash
# Installs what is missing, configures, builds everything and runs orvelpro with the given arguments
# ("-t" test servers, "-o" software OpenGL, "-a" marks a start by the session's autostart).
#   --demo    runs it against a loopback cloud of our own instead of the maker's (scripts/demo.sh)
#   --reset   with --demo: empties build/demo/ first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo=0 reset=0 args=()
for a in "$@"; do
    case $a in
        --demo) demo=1 ;;
        --reset) reset=1 ;;
        *) args+=("$a") ;;
    esac
done
if [[ $reset == 1 && $demo == 0 ]]; then
    echo "run: --reset goes with --demo" >&2
    exit 2
fi
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -Wno-dev >/dev/null
ninja -C "$root/build" -j4
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    echo "run: no display; start it under a virtual X server: xvfb-run -a scripts/run.sh $*" >&2
    exit 1
fi
if [[ $demo == 1 ]]; then
    flags=()
    [[ $reset == 1 ]] && flags+=(--reset)
    exec "$root/scripts/demo.sh" "${flags[@]}" "${args[@]}"
fi
exec "$root/build/bin/orvelpro" "${args[@]}"
