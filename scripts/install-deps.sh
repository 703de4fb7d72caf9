#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that dpkg reports missing, then tries those of
# scripts/debian-packages-optional.txt: a required package that can't be installed fails the install, an optional one
# only gives a warning (the tests that need it skip).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

missing_of() {  # missing_of <list>: the list's packages that dpkg does not report installed
    local pkg _ status
    while read -r pkg _; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || echo "$pkg"
    done <"$1"
}

sudo=()
can_install() {
    if [[ $(id -u) -eq 0 ]]; then
        sudo=()
    elif command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        return 1
    fi
}

updated=0
install() {  # install <package>...
    export DEBIAN_FRONTEND=noninteractive
    if [[ $updated == 0 ]]; then
        "${sudo[@]}" apt-get update -q || return 1
        updated=1
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

mapfile -t missing < <(missing_of "$here/debian-packages.txt")
if [[ ${#missing[@]} -eq 0 ]]; then
    echo "install-deps: every package is installed"
else
    echo "install-deps: installing ${missing[*]}"
    if ! can_install; then
        echo "install-deps: missing packages and neither root nor sudo: ${missing[*]}" >&2
        exit 1
    fi
    install "${missing[@]}"
fi

optional="$here/debian-packages-optional.txt"
[[ -f $optional ]] || exit 0
mapfile -t missing < <(missing_of "$optional")
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "install-deps: installing the optional ${missing[*]}"
if ! can_install; then
    echo "install-deps: warning: neither root nor sudo; the tests that need ${missing[*]} will skip" >&2
elif ! install "${missing[@]}"; then
    # One that can't be had keeps apt from installing the others: each on its own.
    for pkg in "${missing[@]}"; do
        install "$pkg" ||
            echo "install-deps: warning: could not install $pkg; the tests that need it will skip" >&2
    done
fi
exit 0
