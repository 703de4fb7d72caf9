#!/usr/bin/env bash
# check-exports.sh <shared library> <extended regex of allowed names>
# Fails when the library defines a dynamic symbol outside its flat interface, or exports nothing.
set -euo pipefail
lib=$1 allowed=$2
names=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^$' | sort -u)
if [[ -z "$names" ]]; then
    echo "$lib exports nothing" >&2
    exit 1
fi
stray=$(grep -Ev "$allowed" <<<"$names" || true)
if [[ -n "$stray" ]]; then
    echo "$lib exports names outside its interface:" >&2
    echo "$stray" >&2
    exit 1
fi
echo "$lib: $(wc -l <<<"$names") exported names, all matching $allowed"
