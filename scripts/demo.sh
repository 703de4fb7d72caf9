#!/usr/bin/env bash
# Runs the built orvelpro against a loopback cloud of our own instead of the maker's: a fake cloud answering for the
# demo account (tests/fixtures/orvelpro/demo_account.json), with the program's settings and files in a folder of
# their own (the user's are untouched). Prints the account and its password, and stops the cloud when the program
# ends, with the program's exit status.
#   demo.sh [--reset] [orvelpro arguments...]
# --reset empties the folder first. ORV_BUILD_DIR (default build/) names the build; ORV_DEMO_DIR (default
# <build>/demo) the folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
dir=${ORV_DEMO_DIR:-$build/demo}
args=()
reset=0
for a in "$@"; do
    if [[ $a == --reset ]]; then reset=1; else args+=("$a"); fi
done
[[ -x $build/bin/orvelpro ]] || { echo "demo: $build/bin/orvelpro is not built (scripts/run.sh --demo builds it)" >&2; exit 1; }
[[ $reset == 1 ]] && rm -rf "$dir"
mkdir -p "$dir/home" "$dir/runtime"
chmod 0700 "$dir/home" "$dir/runtime"
"$root/tests/tools/make-test-certs.sh" "$dir/certs" >/dev/null
account="$root/tests/fixtures/orvelpro/demo_account.json"
rm -f "$dir/cloud.ready"
/usr/bin/python3 "$root/tests/peers/fake_cloud.py" --cert "$dir/certs/server.pem" --key "$dir/certs/server.key" \
    --log "$dir/cloud.log" --deadline 0 --ready-file "$dir/cloud.ready" >"$dir/cloud.out" 2>&1 &
cloud=$!
stop_cloud() {
    kill "$cloud" 2>/dev/null && wait "$cloud" 2>/dev/null
    rm -f "$dir/cloud.ready"
}
trap stop_cloud EXIT
trap "exit 143" TERM INT
for _ in $(seq 200); do
    [[ -s $dir/cloud.ready ]] && break
    kill -0 "$cloud" 2>/dev/null || { echo "demo: the demo cloud did not start (see $dir/cloud.out)" >&2; exit 1; }
    sleep 0.05
done
[[ -s $dir/cloud.ready ]] || { echo "demo: the demo cloud did not get ready" >&2; exit 1; }
https_port=$(jq -r .https_port "$dir/cloud.ready")
control_port=$(jq -r .control_port "$dir/cloud.ready")
/usr/bin/python3 "$root/tests/orvelpro/support/account_script.py" "$account" --control "$control_port"

export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share"
export XDG_CACHE_HOME="$dir/home/.cache" XDG_RUNTIME_DIR="$dir/runtime"
deployment="$XDG_CONFIG_HOME/Tamsa/OrvelPro/system/deployment.ini"
mkdir -p "$(dirname "$deployment")"
printf '[General]\nSignHost=localhost:%s\nTestSignHost=localhost:%s\nCaFile=%s\n' \
    "$https_port" "$https_port" "$dir/certs/ca.pem" >"$deployment"
echo "demo: demo account $(jq -r .user.account "$account"), password $(jq -r .user.password "$account")"
set +e
"$build/bin/orvelpro" "${args[@]}"
status=$?
exit $status
