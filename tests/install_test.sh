#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the programs run from there, and the desktop entry and
# icons are where desktops look for them and pass desktop-file-validate.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/kelvaro" --version | grep -q '^Kelvaro v'
"$prefix/bin/kelvaro-ctl" --help | grep -q "^usage: kelvaro-ctl --socket PATH"
desktop="$prefix/share/applications/kelvaro.desktop"
desktop-file-validate "$desktop"
grep -qx 'Exec=kelvaro --from-desktop' "$desktop"
grep -qx 'Icon=kelvaro' "$desktop"
test -s "$prefix/share/icons/hicolor/scalable/apps/kelvaro.svg"
# A PNG of 256 x 256: the signature, then the IHDR chunk's width and height.
png="$prefix/share/icons/hicolor/256x256/apps/kelvaro.png"
test "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a
test "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = 0000010000000100
echo "installed and valid"
