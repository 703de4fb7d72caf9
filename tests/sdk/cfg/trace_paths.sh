#!/bin/sh
# Runs the store with hostile device ids under strace and checks every file call that makes, opens for writing,
# renames or removes something inside the test's work folder: it must lie in <work>/config/Valid1/ (or make
# <work>/config itself); a folder opened for a recursive removal counts too. Calls of child processes (the
# test's own clean-up) are left out.
set -eu
bin="$1"
if ! command -v strace >/dev/null 2>&1; then
    echo "strace is not installed: skipped"
    exit 0
fi
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
# LeakSanitizer can't run under ptrace; the untraced run of the same test checks leaks.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -f -qq -e trace=%file -o "$trace" "$bin" --gtest_filter='CfgNodeTest.TracedHostileDidsCallsOfTheStoreOnly' >/dev/null
main=$(head -n 1 "$trace" | awk '{print $1}')
bad=$(awk -v main="$main" '
    $1 != main { next }
    !/nimbal-test-/ { next }
    /mkdir\(|mkdirat\(|unlink|rmdir|rename|O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_DIRECTORY|O_PATH/ {
        line = $0
        if (match(line, /"[^"]*nimbal-test-[^"]*"/)) {
            path = substr(line, RSTART + 1, RLENGTH - 2)
            n = split(path, part, "/")
            # /tmp/nimbal-test-XXXXXX/config[/Valid1[/...]] is the only place the store may touch, besides the
            # user key of the work folder.
            rel = ""
            for (i = 1; i <= n; i++) if (part[i] ~ /^nimbal-test-/) { start = i; break }
            for (i = start + 1; i <= n; i++) rel = rel "/" part[i]
            if (rel == "" || rel == "/config" || rel ~ /^\/config\/Valid1(\/|$)/ || rel ~ /^\/\.secret\.key/) next
            print line
        }
    }' "$trace")
if [ -n "$bad" ]; then
    echo "file calls outside the valid device folder:"
    echo "$bad"
    exit 1
fi
grep -q 'config/Valid1' "$trace" || { echo "the trace holds no call of the valid device"; exit 1; }
echo "ok"
