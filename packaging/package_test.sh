#!/usr/bin/env bash
# Makes the Debian packages from the build, as ./kit package does, and checks
# them as Debian would: lintian finds no error or warning, apt could install
# all three (simulated: nothing is installed here), every file the install
# rules put in place is in exactly one package, and each package holds what
# its name promises. Then the packages are unpacked into a scratch root as
# dpkg would install them: every program runs from there, the AppStream
# entries find their desktop entries, and a program builds against Serlink.
# usage: package_test.sh <cmake> <build dir> <version> "<programs>" "<window programs>"
set -euo pipefail
cmake="$1"; build="$2"; version="$3"
read -r -a programs <<<"$4"
read -r -a windows <<<"$5"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! "$here/make_debs.sh" "$cmake" "$build" "$work/out" >"$work/make.log" 2>&1; then
  cat "$work/make.log"
  exit 1
fi

failed=0
problem() { echo "FAIL: $*" >&2; failed=1; }

arch="$(dpkg --print-architecture)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
packages=(bringup libserlink1 libserlink-dev)
debs=()
for p in "${packages[@]}"; do
  debs+=("$work/out/${p}_${version}_$arch.deb")
done
made="$(cd "$work/out" && ls)"
[ "$made" = "$(for d in "${debs[@]}"; do basename "$d"; done | sort)" ] ||
  { echo "FAIL: made '$(echo $made)', not the three packages of $version" >&2; exit 1; }

# Lintian takes the longest: it runs beside the other checks. Errors and
# warnings fail; informational tags are printed for the log.
lintian --profile debian --display-info --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1 &
lintian_pid=$!

# The dependencies resolve on this system without installing anything.
if ! resolve="$(apt-get install --simulate --no-install-recommends "${debs[@]}" 2>&1)"; then
  echo "$resolve" >&2
  problem "apt cannot install the packages"
fi

contents() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed -n 's|^\./\(.*[^/]\)$|\1|p' | sort; }
for i in "${!packages[@]}"; do
  contents "${debs[$i]}" >"$work/${packages[$i]}.files"
done

# What the install rules put in place, manual pages compressed, against what
# the packages hold besides their own doc folders: nothing lost, nothing twice.
DESTDIR="$work/all" "$cmake" --install "$build" --prefix /usr >/dev/null
(cd "$work/all" && find . ! -type d -printf '%P\n') |
  sed 's|^usr/share/man/.*|&.gz|' | sort >"$work/installed"
cat "$work"/*.files | grep -v '^usr/share/doc/' | sort >"$work/packaged"
lost="$(comm -23 "$work/installed" "$work/packaged")"
[ -z "$lost" ] || problem "installed but in no package: $(echo $lost)"
twice="$(uniq -d "$work/packaged")"
[ -z "$twice" ] || problem "in more than one package: $(echo $twice)"
extra="$(comm -13 "$work/installed" <(uniq "$work/packaged"))"
[ -z "$extra" ] || problem "packaged but not installed by the build: $(echo $extra)"

# Each package holds what its name promises.
has() {  # package, path
  grep -qx "$2" "$work/$1.files" || problem "$1 lacks /$2"
}
for p in "${programs[@]}"; do
  has bringup "usr/bin/$p"
  has bringup "usr/share/man/man1/$p.1.gz"
done
for p in "${windows[@]}"; do
  has bringup "usr/share/applications/$p.desktop"
  has bringup "usr/share/icons/hicolor/scalable/apps/$p.svg"
done
[ "$(grep -c '^usr/share/metainfo/.*\.metainfo\.xml$' "$work/bringup.files")" -eq "${#windows[@]}" ] ||
  problem "bringup does not hold one AppStream entry for each window program"
lib="usr/lib/$multiarch"
for f in libserlink.so.1 libserlink.so.1.0.0; do has libserlink1 "$lib/$f"; done
for f in usr/include/serlink.h "$lib/libserlink.so" "$lib/pkgconfig/serlink.pc"; do
  has libserlink-dev "$f"
done
! grep -v '^usr/share/doc/' "$work/libserlink1.files" | grep -qv "^$lib/libserlink\.so\.1" ||
  problem "libserlink1 holds more than the library: $(grep -v '^usr/share/doc/' "$work/libserlink1.files" | tr '\n' ' ')"
grep -q '^usr/\(lib\|include\)/' "$work/bringup.files" &&
  problem "bringup holds library files: $(grep '^usr/\(lib\|include\)/' "$work/bringup.files" | tr '\n' ' ')"
grep -qx "libserlink1 (= $version)" <<<"$(dpkg-deb -f "${debs[2]}" Depends | tr ',' '\n' | sed 's/^ *//')" ||
  problem "libserlink-dev does not depend on libserlink1 (= $version): $(dpkg-deb -f "${debs[2]}" Depends)"
# dpkg-shlibdeps found the Qt 6 runtime the programs link.
depends="$(dpkg-deb -f "${debs[0]}" Depends)"
for dep in libqt6widgets6 libqt6core6 libc6; do
  grep -q "\b$dep\b" <<<"$depends" || problem "bringup's Depends lacks $dep: $depends"
done

# Every package says who made it, under what licence, and what changed.
for i in "${!packages[@]}"; do
  p="${packages[$i]}"
  dpkg-deb -f "${debs[$i]}" Maintainer | grep -qv 'localhost' || problem "$p: maintainer at localhost"
  root="$work/doc-$p"
  dpkg -x "${debs[$i]}" "$root"
  copyright="$root/usr/share/doc/$p/copyright"
  if [ -f "$copyright" ]; then
    head -1 "$copyright" | grep -q '^Format: .*copyright-format/1.0/$' || problem "$p: copyright is not machine-readable"
    grep -qx 'License: MIT' "$copyright" || problem "$p: copyright does not say MIT"
    grep -qx 'Copyright: [0-9-]* The Bringup developers' "$copyright" || problem "$p: copyright holder"
  else
    problem "$p has no copyright file"
  fi
  changelog="$root/usr/share/doc/$p/changelog.gz"
  [ -f "$changelog" ] && zcat "$changelog" | head -1 | grep -q "^bringup ($version) " ||
    problem "$p: changelog does not start at $version"
done

# Unpacked as dpkg would install them.
root="$work/root"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
for p in "${programs[@]}"; do
  exe="$root/usr/bin/$p"
  [ -x "$exe" ] || continue
  out="$("$exe" --version)" || problem "packaged $p --version exits with $?"
  [ "$out" = "$p (Bringup) $version" ] || problem "packaged $p --version says '$out'"
done
if ! appstream="$(appstreamcli validate-tree --no-net "$root" 2>&1)"; then
  echo "$appstream" >&2
  problem "the AppStream entries do not validate in the installed tree"
fi
printf '#include <serlink.h>\nint main(void) { return CloseCOM(); }\n' >"$work/client.c"
pcdir="$root/$lib/pkgconfig"
# shellcheck disable=SC2046
if ! cc -o "$work/client" "$work/client.c" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs serlink) \
  2>"$work/cc.log"; then
  cat "$work/cc.log" >&2
  problem "a program does not build against libserlink-dev"
fi

lintian_rc=0
wait "$lintian_pid" || lintian_rc=$?
report="$(grep -v '^running with root privileges' "$work/lintian.log" || true)"
[ -z "$report" ] || echo "$report"
[ "$lintian_rc" -eq 0 ] || problem "lintian exits with $lintian_rc"
! grep -q '^[EW]: ' <<<"$report" || problem "lintian reports errors or warnings"

[ "$failed" -eq 0 ] && echo "packages $(for d in "${debs[@]}"; do basename "$d"; done | tr '\n' ' ')are lintian-clean and complete"
exit "$failed"
