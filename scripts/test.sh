#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in three passes:
#   1. the normal tree (build/) with every label, in parallel; "gl" tests run under xvfb-run;
#   2. the ASan+UBSan tree (build-asan/) with the "unit" label;
#   3. the TSan tree (build-tsan/) with the "tsan" label;
#   4. the fuzzing tree (build-fuzz/, clang): every fuzz target over its seeds, then for a bounded time
#      (scripts/fuzz.sh --pass); its build fails on any clang warning.
# The sanitizer trees build only the test executables they run. Prints ctest's summary line and the wall time of
# each phase, and exits non-zero when any phase fails.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)
status=0
summary=()
passed=0
failed=0

phase() {  # phase <name> <function> [args...]
    local name=$1; shift
    local start=$SECONDS
    echo "==== $name"
    if "$@"; then
        summary+=("$name: ok, $((SECONDS - start)) s")
    else
        summary+=("$name: FAILED, $((SECONDS - start)) s")
        status=1
        return 1
    fi
}

configure() {  # configure <tree> [cmake args...]
    local tree=$1; shift
    cmake -S "$root" -B "$root/$tree" -G Ninja -Wno-dev "$@" >"$root/$tree.configure.log" 2>&1 ||
        { cat "$root/$tree.configure.log"; return 1; }
}

run_ctest() {  # run_ctest <tree> [prefix command...] -- <ctest args...>
    local tree=$1; shift
    local prefix=()
    while [[ $# -gt 0 && $1 != -- ]]; do prefix+=("$1"); shift; done
    shift
    local log="$root/$tree/ctest.log"
    (cd "$root/$tree" && "${prefix[@]}" ctest --output-on-failure -j "$jobs" "$@") >"$log" 2>&1
    local rc=$?
    [[ $rc -ne 0 ]] && grep -v '^ *[0-9]*/[0-9]* Test *#[0-9]*: .* Passed' "$log" | tail -n 150
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
    echo "${line:-no test summary from ctest (exit $rc)}"
    if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    fi
    return $rc
}

build_normal() { configure build && ninja -C "$root/build"; }
test_normal() {
    local rc=0
    run_ctest build -- -LE gl || rc=1
    if (cd "$root/build" && ctest -N -L gl | grep -q 'Total Tests: [1-9]'); then
        run_ctest build xvfb-run -a -- -L gl || rc=1
    fi
    return $rc
}
build_asan() { configure build-asan -DORV_ASAN=ON && ninja -C "$root/build-asan" tests-unit; }
test_asan() {
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest build-asan -- -L unit
}
build_tsan() { configure build-tsan -DORV_TSAN=ON && ninja -C "$root/build-tsan" tests-tsan; }
test_tsan() {
    # TSan's shadow memory layout can clash with strong mmap randomisation; run without ASLR where allowed.
    local prefix=()
    setarch "$(uname -m)" -R true 2>/dev/null && prefix=(setarch "$(uname -m)" -R)
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan "${prefix[@]}" -- -L tsan
}

build_fuzz() {
    configure build-fuzz -DORV_FUZZ=ON || return 1
    local log="$root/build-fuzz/build.log"
    ninja -C "$root/build-fuzz" fuzz >"$log" 2>&1 || { tail -n 60 "$log"; return 1; }
    # Files rebuilt here print their warnings (ccache replays those of cached objects), so a fresh tree shows all.
    if grep -q 'warning:' "$log"; then
        grep -A3 'warning:' "$log" | head -n 60
        echo "clang warnings in the fuzzing tree (full log: $log)"
        return 1
    fi
}
test_fuzz() {  # each target counts as one test in the summary
    local log="$root/build-fuzz/fuzz-pass.log" rc total ok
    "$root/scripts/fuzz.sh" --pass 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    total=$(wc -l <"$root/build-fuzz/fuzz/targets.txt")
    ok=$(grep -cE '^fuzz: [A-Za-z0-9_]+ ok,' "$log")
    passed=$((passed + ok))
    failed=$((failed + total - ok))
    return "$rc"
}

disk_free() { df -h --output=avail "$root" 2>/dev/null | tail -n 1 | tr -d ' '; }

# With ORV_TEST_PRUNE=1 (CI) a tree's objects and test programs are removed once its phase is over, so the four
# trees never hold them at once; ccache brings the objects back cheaply on the next run. The normal tree keeps its
# libraries and orvelpro.
prune() {  # prune <tree>
    [[ ${ORV_TEST_PRUNE:-0} == 1 ]] || return 0
    find "$root/$1" -name '*.o' -delete 2>/dev/null
    find "$root/$1/tests" "$root/$1/bench" -type f -perm -u+x -size +1M -delete 2>/dev/null
    echo "pruned the objects and test programs of $1 ($(disk_free) free)"
}

echo "disk: $(disk_free) free under $root"
phase "install" "$root/scripts/install-deps.sh"
phase "build" build_normal && phase "tests" test_normal
prune build
phase "asan build" build_asan && phase "asan tests" test_asan
prune build-asan
phase "tsan build" build_tsan && phase "tsan tests" test_tsan
prune build-tsan
phase "fuzz build" build_fuzz && phase "fuzz run" test_fuzz
prune build-fuzz

echo "==== summary"
printf '%s\n' "${summary[@]}"
echo "disk: $(disk_free) free at the end"
echo "tests: $passed passed, $failed failed"
exit $status
