#!/usr/bin/env bash
# The Debian package as a fab's IT installs it: apt resolves its dependencies, the programs run
# from /usr/bin, the desktop entry validates, the udev rule and the examples are in place, the
# installed program reads a first PASS on the simulated instrument through its control socket,
# and the package removes cleanly. Needs root (CI runs as root).
#   tests/package_test.sh build/package/kelvaro_2.7.1_amd64.deb
set -euo pipefail
deb="$(realpath "${1:?usage: package_test.sh PACKAGE.deb}")"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
  apt-get remove -y -q kelvaro >/dev/null 2>&1 || true
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q "$deb" >/dev/null
echo "package: $(dpkg-query -W -f='${Package} ${Version} ${Installed-Size} KiB' kelvaro)"
echo "depends: $(dpkg-query -W -f='${Depends}' kelvaro)"
# The PDF report's face comes with the package; a face of Arial's metrics for the .docx is recommended.
dpkg-query -W -f='${Depends}' kelvaro | grep -q 'fonts-dejavu-core'
dpkg-query -W -f='${Recommends}' kelvaro | grep -q 'fonts-liberation'

test "$(command -v kelvaro)" = /usr/bin/kelvaro
kelvaro --version | grep -q '^Kelvaro v'
kelvaro-ctl --help | grep -q '^usage: kelvaro-ctl'
kelvaro-results --help | grep -q 'kelvaro-results'
desktop-file-validate /usr/share/applications/kelvaro.desktop
# The udev rule gives away the converters kelvaro opens, never every device of the vendor.
rule=/usr/lib/udev/rules.d/60-kelvaro-ezidozev.rules
test "$(grep -c 'GROUP="plugdev"' "$rule")" -eq 2
if grep -v '^#' "$rule" | grep 'GROUP=' | grep -v '{idVendor}=="0403", ATTRS\?{idProduct}=="6001|6010|6011|6014|6015"'; then
  echo "package_test: a line of the udev rule takes more than the instrument's converters" >&2
  exit 1
fi
# The package leaves the PC's shared preferences to its administrator.
if dpkg -L kelvaro | grep '^/etc/kelvaro'; then
  echo "package_test: the package holds /etc/kelvaro" >&2
  exit 1
fi
test -s /usr/share/doc/kelvaro/examples/board-4-coupons.txt
test -x /usr/share/doc/kelvaro/examples/remote-session.sh

# The installed program, offscreen, on the simulated instrument: one acquisition, read back.
cd "$work"
QT_QPA_PLATFORM=offscreen kelvaro --simulate --control "$work/k.sock" >"$work/out.txt" 2>&1 &
pid=$!
# Start-up calibrates the simulated instrument first; the socket answers once it is done.
for _ in $(seq 600); do
  if kelvaro-ctl --socket "$work/k.sock" '*IDN?' >/dev/null 2>&1; then break; fi
  kill -0 "$pid" 2>/dev/null || { cat "$work/out.txt"; exit 1; }
  sleep 0.1
done
reading="$(kelvaro-ctl --socket "$work/k.sock" 'CONF:AUTO OFF' ACQ 'READ?' | tail -1)"
echo "first reading: $reading"
echo "$reading" | grep -q '"verdict":"PASS"'
kill -TERM "$pid"
wait "$pid"
pid=""

apt-get remove -y -q kelvaro >/dev/null
if [ -e /usr/bin/kelvaro ] || [ -e /usr/lib/udev/rules.d/60-kelvaro-ezidozev.rules ]; then
  echo "package_test: files left after removal" >&2
  exit 1
fi
echo "installed, ran and removed cleanly"
