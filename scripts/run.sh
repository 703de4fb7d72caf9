#!/usr/bin/env bash
# Installs what is missing, configures, builds everything and runs orvelpro.
# Until the program exists it runs the smoke tests, which load the built libraries and use them end to end.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -Wno-dev >/dev/null
ninja -C "$root/build"
if [[ -x "$root/build/bin/orvelpro" ]]; then
    exec "$root/build/bin/orvelpro" "$@"
fi
echo "run: orvelpro is not built yet; running the smoke tests instead"
cd "$root/build" && exec ctest --output-on-failure -L smoke
