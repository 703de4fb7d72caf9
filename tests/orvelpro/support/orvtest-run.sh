#!/usr/bin/env bash
# Runs one orvelpro test in folders of its own:
#   orvtest-run.sh --name NAME [--gl] [--x11] [--screen WxH] [--real-stack] [--needs-nq NQ_A,NQ_B] -- COMMAND [ARGS...]
# Fresh HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR (0700), removed afterwards unless
# ORV_KEEP_HOME is set; the offscreen platform at scale 1 (gl tests: a virtual X server with Mesa's software
# renderer; --x11: the same virtual X server for end-to-end runs of the program; --screen: a virtual X server with one
# screen of that size, for windows that size and place themselves by the screen). A libnimbal export the test needs
# (--needs-nq, or with --real-stack a strong import of liborvel.so) that is missing ends it with 77 (skipped), naming it.
set -uo pipefail
name="" gl=0 x11=0 real=0 needs="" scale=1 shots="" screen=1280x800
while [[ $# -gt 0 && $1 != -- ]]; do
    case $1 in
        --name) name=$2; shift 2 ;;
        --gl) gl=1; shift ;;
        --x11) x11=1; shift ;;
        --screen) x11=1; screen=$2; shift 2 ;;
        --real-stack) real=1; shift ;;
        --needs-nq) needs=$2; shift 2 ;;
        --scale) scale=$2; shift 2 ;;
        --shots) shots=$2; shift 2 ;;
        *) echo "orvtest-run: unknown option $1" >&2; exit 2 ;;
    esac
done
shift
build=${ORV_BUILD_DIR:?ORV_BUILD_DIR is set by CTest}
lib="$build/lib"

exports_of() { nm -D --defined-only "$1" 2>/dev/null | awk '{print $NF}' | sort -u; }
if [[ -n $needs || $real == 1 ]]; then
    if [[ ! -f $lib/libnimbal.so ]]; then
        echo "$name: skipped, missing libnimbal.so"; exit 77
    fi
    have=$(exports_of "$lib/libnimbal.so")
    wanted=${needs//,/ }
    if [[ $real == 1 && -f $lib/liborvel.so ]]; then
        # Only the library's strong imports keep it from loading; a weak one the SDK lacks is refused at its call.
        wanted+=" $(nm -D --undefined-only "$lib/liborvel.so" | awk '$1 == "U" {print $NF}' | grep -E '^(NQ|RV)_' |
            tr '\n' ' ')"
    fi
    absent=()
    for fn in $wanted; do
        grep -qx "$fn" <<<"$have" || absent+=("$fn")
    done
    if [[ ${#absent[@]} -gt 0 ]]; then
        echo "$name: skipped, libnimbal does not export ${absent[*]}"; exit 77
    fi
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/orvtest-$name.XXXXXX")
cleanup() { [[ -n ${ORV_KEEP_HOME:-} ]] || rm -rf "$root"; }
trap cleanup EXIT
for d in home config data cache runtime; do mkdir -p "$root/$d"; done
chmod 0700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
export QT_SCALE_FACTOR=$scale ORV_TEST_NAME="$name" ORV_SCREENSHOT_DIR="$build/screenshots/${shots:-$name}"
# Leaks of Qt's own plugins are not ours to report (sanitizer trees).
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
tsan_tree=${TSAN_OPTIONS:+1}
export TSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
export LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset DISPLAY WAYLAND_DISPLAY
if [[ $gl == 1 || $x11 == 1 ]]; then
    export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
    # Sanitizer trees, under X: xkbcommon copies the server's unterminated keymap names with a bounded strndup,
    # which ASan's strict string checks read past; Mesa's GLX driver leaks a buffer from its unloaded DRI module,
    # which only a full unwind can name for the suppression list (a later setting wins).
    [[ -n ${ASAN_OPTIONS:-} ]] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:fast_unwind_on_malloc=0"
    # TSan tree, gl tests: the offscreen platform over the same server's GLX. xcb starts Qt's accessibility bridge,
    # whose D-Bus thread takes over events through Qt's own futex locks, which ThreadSanitizer does not see.
    [[ $gl == 1 && $x11 == 0 && -n $tsan_tree ]] && export QT_QPA_PLATFORM=offscreen
    exec_prefix=(xvfb-run -a -s "-screen 0 ${screen}x24")
else
    export QT_QPA_PLATFORM=offscreen
    exec_prefix=()
fi
"${exec_prefix[@]}" "$@"
