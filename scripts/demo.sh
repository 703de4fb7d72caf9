#!/usr/bin/env bash
# Runs the built orvelpro against a loopback cloud of our own instead of the maker's: a fake cloud answering for the
# demo account (tests/fixtures/orvelpro/demo_account.json) and, on the loopback address each device of the account
# names, a fake device streaming a moving test picture (1280x720 on stream 0, 640x360 on stream 99, the first camera
# with a 1000-Hz tone), with the program's settings and files in a folder of their own (the user's are untouched).
# Prints the account and its password, and stops the cloud and the devices when the program ends, with the
# program's exit status.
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
devices=() signed_in="$dir/devices/signed-in"
stop_peers() {
    for pid in "${devices[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${devices[@]}"; do wait "$pid" 2>/dev/null; done
    rm -f "$dir"/devices/*.ready "$signed_in"
    kill "$cloud" 2>/dev/null && wait "$cloud" 2>/dev/null
    rm -f "$dir/cloud.ready"
}
trap stop_peers EXIT
trap "exit 143" TERM INT
for _ in $(seq 200); do
    [[ -s $dir/cloud.ready ]] && break
    kill -0 "$cloud" 2>/dev/null || { echo "demo: the demo cloud did not start (see $dir/cloud.out)" >&2; exit 1; }
    sleep 0.05
done
[[ -s $dir/cloud.ready ]] || { echo "demo: the demo cloud did not get ready" >&2; exit 1; }
https_port=$(jq -r .https_port "$dir/cloud.ready")
control_port=$(jq -r .control_port "$dir/cloud.ready")
# The devices check the user token the sign-in gives, so it is made here for both; the program keeps at most 31
# characters of a token.
token=tok-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
/usr/bin/python3 "$root/tests/orvelpro/support/account_script.py" "$account" --control "$control_port" --token "$token"

# The pictures the devices stream, made once: a moving test picture at both stream sizes and a tone (A-law).
media="$dir/media"
mkdir -p "$media" "$dir/devices"
make_media() {  # <file> <ffmpeg arguments...>: written aside, then renamed, so a stopped run leaves no half file
    [[ -s $media/$1 ]] && return 0
    local out=$1
    shift
    ffmpeg -hide_banner -loglevel error -y "$@" "$media/.$out" && mv "$media/.$out" "$media/$out"
}
for size in 1280x720 640x360; do
    make_media "moving-$size.h264" -f lavfi -i "testsrc2=s=$size:r=25" -t 10 -pix_fmt yuv420p -c:v libx264 -bf 0 \
        -g 25 -f h264 || { echo "demo: ffmpeg could not make the demo pictures" >&2; exit 1; }
done
make_media tone.alaw -f lavfi -i "sine=f=1000:r=8000" -t 10 -f alaw ||
    { echo "demo: ffmpeg could not make the demo tone" >&2; exit 1; }

# The devices listen from now on but announce themselves to the program only once it has signed in and asked the
# cloud about each of them: the library keeps a device link made before it knows the device, and plays nothing over
# it.
rm -f "$signed_in"
count=$(jq '[.devices[] | select(.address)] | length' "$account")
( for _ in $(seq 36000); do
      asked=$(grep -c '"method": *"3772"' "$dir/cloud.log" 2>/dev/null || true)
      [[ ${asked:-0} -ge $count ]] && { sleep 1; touch "$signed_in"; exit 0; }
      sleep 0.1
  done ) &
devices+=($!)
# One device per entry with an address; a recorder (one with channels) answers for its channels as well.
group=$(jq -r '.groups[0].id' "$account")
while IFS=$'\t' read -r did address channels tone; do
    rm -f "$dir/devices/$did.ready"
    peer=fake_device.py more=()
    if [[ $channels -gt 0 ]]; then
        peer=fake_recorder.py
        /usr/bin/python3 "$root/tests/orvelpro/support/account_script.py" "$account" --recorder "$did" \
            --fixture "$dir/devices/$did.channels.json"
        more+=(--fixture "$dir/devices/$did.channels.json")
    else
        # A camera answers the library's questions about its own configuration as the cloud describes it: the
        # library asks a camera again once linked, and without an answer knows neither its small stream nor its lenses.
        /usr/bin/python3 "$root/tests/orvelpro/support/account_script.py" "$account" --items "$did" \
            --fixture "$dir/devices/$did.items.json"
        more+=(--items "$dir/devices/$did.items.json")
    fi
    [[ $tone == true ]] && more+=(--stream-audio "$media/tone.alaw" --audio-enc 2 --audio-block 320)
    /usr/bin/python3 "$root/tests/peers/$peer" --host "$address" --did "$did" --gid "$group" --token "$token" \
        --log "$dir/devices/$did.log" --ready-file "$dir/devices/$did.ready" --deadline 604800 \
        --stream-video "$media/moving-1280x720.h264" --stream-video-99 "$media/moving-640x360.h264" --stream-loop \
        --video-enc 2 --frame-gap 0.04 --stream-delay 0.2 --reannounce \
        --announce-when "$signed_in" "${more[@]}" >"$dir/devices/$did.out" 2>&1 &
    devices+=($!)
    for _ in $(seq 200); do
        [[ -s $dir/devices/$did.ready ]] && break
        kill -0 "${devices[-1]}" 2>/dev/null ||
            { echo "demo: the demo device $did did not start (see $dir/devices/$did.out)" >&2; exit 1; }
        sleep 0.05
    done
    [[ -s $dir/devices/$did.ready ]] || { echo "demo: the demo device $did did not get ready" >&2; exit 1; }
done < <(jq -r '.devices | to_entries[] | select(.value.address)
                | [.key, .value.address, (.value.channels // [] | length), (.value.tone // false)] | @tsv' "$account")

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
