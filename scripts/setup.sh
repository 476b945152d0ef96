#!/usr/bin/env bash
# Installs what the build (and, with --tests, the tests) need from Debian's packages,
# when it is missing.
set -euo pipefail

needed=(cmake g++ make libgtest-dev libwxgtk3.2-dev)
if [[ "${1:-}" == --tests ]]; then
    # virtual display for the window tests, office suite and browser for the output
    # checks, troff for the man page, clang's libFuzzer for the fuzz targets
    needed+=(xvfb xauth libreoffice-writer-nogui groff-base chromium clang libclang-rt-14-dev)
fi

missing=()
for p in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
