#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root as dpkg would
# install it, and runs every program from there.
# usage: package_test.sh <cpack> <build dir> <version> "<programs>"
set -euo pipefail
cpack="$1"; build="$2"; version="$3"
read -r -a programs <<<"$4"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi

failed=0
problem() { echo "FAIL: $*" >&2; failed=1; }

deb="$work/out/bringup_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb") in: $(ls "$work/out")" >&2; exit 1; }

# dpkg-shlibdeps found the Qt 6 runtime the programs link.
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libqt6core6 libc6; do
  grep -q "\b$lib\b" <<<"$depends" || problem "Depends lacks $lib: $depends"
done

root="$work/root"
dpkg -x "$deb" "$root"
for p in "${programs[@]}"; do
  exe="$root/usr/bin/$p"
  if [ ! -x "$exe" ]; then
    problem "the package has no /usr/bin/$p"
    continue
  fi
  out="$("$exe" --version)" || problem "$p --version exits with $?"
  [ "$out" = "$p (Bringup) $version" ] || problem "packaged $p --version says '$out'"
done
[ -n "$(find "$root" -name libserlink.so.1 -type l)" ] || problem "the package has no libserlink.so.1"

[ "$failed" -eq 0 ] && echo "package $(basename "$deb") installs and runs"
exit "$failed"
