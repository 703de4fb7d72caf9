#!/usr/bin/env bash
# Runs the libFuzzer targets of the fuzzing tree (build-fuzz/, made by scripts/test.sh or by
# cmake -S . -B build-fuzz -G Ninja -DORV_FUZZ=ON && ninja -C build-fuzz fuzz).
#
#   scripts/fuzz.sh [target|all] [seconds]   longer runs by hand: each target in turn with -fork on every core, for
#                                            the given seconds (default 1800); new inputs are kept in
#                                            build-fuzz/fuzz-corpus/<target>/, findings in build-fuzz/fuzz-findings/
#   scripts/fuzz.sh --pass                   the bounded pass of scripts/test.sh: every target over its seeds, then
#                                            for PASS_SECONDS, up to nproc targets at once
#
# A crash, a leak, a hang, a sanitizer report or a broken property fails the run; the reproducer's path and the
# command that replays it are printed. Targets are listed in build-fuzz/fuzz/targets.txt ("name max_len [flags]").
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree="$root/build-fuzz"
list="$tree/fuzz/targets.txt"
seeds="$root/tests/fuzz/corpus"
# Seconds each target fuzzes in the test command's pass (after its seeds); the one place this is set. The pass takes
# about targets x (PASS_SECONDS + 3 s of seeds, start and exit) / nproc, and the fuzz build comes before it: keep
# both together under 300 s at nproc 2 (24 targets: 12 rounds of 13 s, 156 s, beside a build of about 120 s).
PASS_SECONDS=${FUZZ_PASS_SECONDS:-10}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/fuzz/lsan.supp}

if [[ ! -f "$list" ]]; then
    echo "fuzz: no $list: build the fuzzing tree first" >&2
    exit 2
fi

max_len_of() { awk -v t="$1" '$1 == t { print $2 }' "$list"; }
flags_of() { awk -v t="$1" '$1 == t { $1 = ""; $2 = ""; print }' "$list"; }  # the target's own flags
targets_of() {  # targets_of <target|all>
    if [[ $1 == all ]]; then
        awk '{ print $1 }' "$list"
    elif [[ -n $(max_len_of "$1") ]]; then
        echo "$1"
    else
        echo "fuzz: no target '$1' (known: $(awk '{ printf "%s ", $1 }' "$list"))" >&2
        return 1
    fi
}

# Prints how to replay each reproducer a run left; true when there was none.
report_findings() {  # report_findings <target> <findings folder> <log>
    local t=$1 dir=$2 log=$3 found=0 f
    for f in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
        [[ -e $f ]] || continue
        found=1
        echo "fuzz: $t found $f"
        echo "      replay: $tree/fuzz/$t $f"
    done
    if [[ $found -eq 1 ]]; then
        echo "fuzz: $t log ($log), last lines:"
        grep -E 'ERROR|SUMMARY|check failed|runtime error|#[0-9]+ 0x' "$log" |
            grep -vE 'fuzzer::|libc|_start|__sanitizer_print' | head -n 25
        return 1
    fi
    return 0
}

executions() {  # executions <log>: the runs a target reached, from its final stats or its last status line
    local n
    n=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$1" | tail -n 1)
    [[ -n $n ]] || n=$(sed -nE 's/^#([0-9]+).*/\1/p' "$1" | tail -n 1)
    echo "${n:-0}"
}

pass_one() {  # pass_one <target>: seeds, then PASS_SECONDS of fuzzing, in a scratch corpus
    local t=$1 work="$tree/fuzz-pass/$1"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/findings"
    local start=$SECONDS
    # libFuzzer runs every input of the corpus folders before it mutates; new inputs go to the scratch folder only.
    local flags
    read -ra flags <<<"$(flags_of "$t")"
    "$tree/fuzz/$t" "${flags[@]}" -max_total_time="$PASS_SECONDS" -max_len="$(max_len_of "$t")" -timeout=10 \
        -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "$seeds/$t" >"$work/log" 2>&1
    local rc=$?
    if report_findings "$t" "$work/findings" "$work/log" && [[ $rc -eq 0 ]]; then
        echo "fuzz: $t ok, $(executions "$work/log") runs in $((SECONDS - start)) s"
        return 0
    fi
    [[ $rc -ne 0 ]] && echo "fuzz: $t exited $rc, see $work/log"
    return 1
}

if [[ ${1:-} == --pass ]]; then
    mapfile -t all < <(targets_of all)
    jobs=$(nproc)
    status=0
    running=0
    for t in "${all[@]}"; do
        if [[ $running -ge $jobs ]]; then
            wait -n || status=1
            running=$((running - 1))
        fi
        pass_one "$t" &
        running=$((running + 1))
    done
    while [[ $running -gt 0 ]]; do
        wait -n || status=1
        running=$((running - 1))
    done
    exit $status
fi

target=${1:-all}
seconds=${2:-1800}
mapfile -t chosen < <(targets_of "$target") || exit 2
status=0
for t in "${chosen[@]}"; do
    corpus="$tree/fuzz-corpus/$t"
    findings="$tree/fuzz-findings/$t"
    mkdir -p "$corpus" "$findings"
    log="$findings/run-$(date +%Y%m%d-%H%M%S).log"
    echo "fuzz: $t for $seconds s on $(nproc) cores (log $log)"
    read -ra flags <<<"$(flags_of "$t")"
    (cd "$findings" && "$tree/fuzz/$t" "${flags[@]}" -fork="$(nproc)" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" -max_len="$(max_len_of "$t")" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/" "$corpus" "$seeds/$t") >"$log" 2>&1
    echo "fuzz: $t reached $(executions "$log") runs"
    report_findings "$t" "$findings" "$log" || status=1
done
exit $status
