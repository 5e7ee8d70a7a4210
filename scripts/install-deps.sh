#!/usr/bin/env bash
# Installs the Debian 12 packages Kelvaro needs to build and run it:
#   scripts/install-deps.sh             what building and running the program needs
#   scripts/install-deps.sh --package   also what making its Debian package needs (scripts/package.sh)
#   scripts/install-deps.sh --test      also what the tests, benchmarks, fuzzing and packaging need
# Idempotent: packages already present are left alone, and nothing is fetched when none is missing.
set -euo pipefail

packages=(
  g++ cmake pkg-config make
  qt6-base-dev libqcustomplot-dev
  libftdi1-dev libzip-dev
  libsqlite3-dev libpq-dev libsodium-dev
  fonts-dejavu-core
)
# CPack's dpkg-shlibdeps (dpkg-dev) works out the package's dependencies; it finds the programs
# among the files with `file`.
packaging=(dpkg-dev file)
case "${1:-}" in
  "") ;;
  --package) packages+=("${packaging[@]}") ;;
  --test)
    packages+=(
      libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth libreoffice-writer-nogui poppler-utils desktop-file-utils
      fonts-liberation
      postgresql sqlite3
      clang libclang-rt-14-dev openssl
      "${packaging[@]}"
    ) ;;
  *) echo "usage: install-deps.sh [--package | --test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo_cmd=(sudo); else
    echo "install-deps: run as root (or install sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
