#!/usr/bin/env bash
# check-exports.sh [--demangle] <shared library> <extended regex of allowed names>
# Fails when the library defines a dynamic symbol outside its flat interface, or exports nothing. With --demangle
# the names are matched as C++ shows them ("WFoo::bar(int)", "typeinfo for WFoo").
set -euo pipefail
demangle=()
if [[ ${1:-} == --demangle ]]; then
    demangle=(-C)
    shift
fi
lib=$1 allowed=$2
names=$(nm -D "${demangle[@]}" --defined-only "$lib" | sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' | grep -v '^$' | sort -u)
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
