#!/bin/sh
# Setting the Device item dirty twice between two write steps writes "devcfg.db" once: inotifywait counts the files
# moved into the device folder (every save lands by a rename over the old file).
set -eu
bin="$1"
if ! command -v inotifywait >/dev/null 2>&1; then
    echo "inotifywait is not installed: skipped"
    exit 0
fi
work=$(mktemp -d)
events="$work.events"
mkdir -p "$work/config/D1"
inotifywait -m -q -e moved_to --format '%f' -o "$events" "$work/config/D1" &
watcher=$!
trap 'kill "$watcher" 2>/dev/null || true; rm -rf "$work" "$events"' EXIT
# inotifywait -m prints nothing when ready; give it a moment to set its watch.
sleep 1
CFG_WATCH_DIR="$work" "$bin" --gtest_filter='CfgFilesTest.WatchedDirtyTwiceWritesOnce' >/dev/null
sleep 1
count=$(grep -c '^devcfg.db$' "$events" || true)
if [ "$count" != "1" ]; then
    echo "devcfg.db was written $count times:"
    cat "$events"
    exit 1
fi
echo "ok"
