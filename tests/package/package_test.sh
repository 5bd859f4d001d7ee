#!/usr/bin/env bash
# The addon package of this build, laid out by `cmake --install`, passes its check; and the
# check tells a broken package from a complete one: a stray library beside the named one (the
# stand-in build of the tests), a missing library, or a package checked for another architecture
# fails.
# Usage: tests/package/package_test.sh <build dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
# shellcheck disable=SC1091
. "$build/package/package.env"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() { bash "$root/scripts/check_package.sh" "$@"; }
refused() {
  local what=$1
  shift
  if check "$@" >"$work/out" 2>&1; then
    echo "package_test: the check passed $what" >&2
    cat "$work/out" >&2
    exit 1
  fi
  echo "package_test: refused $what: $(grep -m1 check_package: "$work/out")"
}

cmake --install "$build" --prefix "$work/stage" --component addon >/dev/null
addon=$work/stage/addons/zo_ble
check "$addon" "$platform" "$arch"
[ "$platform" = linux ] || exit 0

stray=$work/stray
cp -r "$addon" "$stray"
cp "$stray/bin/$library" "$stray/bin/$named.standin.so"
refused "a package holding a library no entry names" "$stray" linux "$arch"

missing=$work/missing
cp -r "$addon" "$missing"
rm "$missing/bin/$library"
refused "a package without its library" "$missing" linux "$arch"

other=arm64
[ "$arch" = arm64 ] && other=x86_64
refused "a $arch library checked as $other" "$addon" linux "$other"
