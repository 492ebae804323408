#!/usr/bin/env bash
# Makes the Debian packages from a finished build: each package's install
# components go through `cmake --install` into its own tree, which gets what
# Debian asks of every package (compressed manual pages and changelog, the
# copyright file, md5sums), of a shared library (symbols file, ldconfig
# trigger) and of a program (dependencies from dpkg-shlibdeps); dpkg-deb then
# packs each tree. What goes into which package is said once, in
# build/packaging/debian, made by packaging/CMakeLists.txt.
# usage: make_debs.sh <cmake> <build dir> <output dir>
set -euo pipefail
cmake="$1"; build="$(cd "$2" && pwd)"; out="$3"
debian="$build/packaging/debian"
[ -f "$debian/control" ] || { echo "no $debian/control: configure the build first" >&2; exit 1; }

umask 022
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The dpkg-dev tools work in a source tree's debian/ folder.
cp -r "$debian" "$work/debian"
cd "$work"
# File times and the archives' own are the release's: the same build gives
# the same packages.
SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -S Timestamp)"
export SOURCE_DATE_EPOCH
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }
soname() { objdump -p "$1" | sed -n 's/^ *SONAME *//p'; }

mapfile -t packages < <(cut -d' ' -f1 debian/package_components)
version="$(dpkg-parsechangelog -S Version)"

# Every package's files first: a program may link a library packaged beside
# it, and dpkg-shlibdeps finds that library in its package's tree.
while read -r package components; do
  root="debian/$package"
  for component in $components; do
    DESTDIR="$work/$root" "$cmake" --install "$build" --prefix /usr --component "$component" \
      >/dev/null
  done
  [ -d "$root/usr" ] || { echo "components '$components' install nothing for $package" >&2; exit 1; }
  # Stripped as dh_strip does: no debugging symbols, no compiler notes.
  while IFS= read -r -d '' f; do
    is_elf "$f" || continue
    case "$f" in
      *.so | *.so.*) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$f" ;;
      *) strip --remove-section=.comment --remove-section=.note "$f" ;;
    esac
  done < <(find "$root" -type f -print0)
  if [ -d "$root/usr/share/man" ]; then
    find "$root/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
  fi
  doc="$root/usr/share/doc/$package"
  mkdir -p "$doc"
  cp debian/copyright "$doc/copyright"
  gzip -9nc debian/changelog >"$doc/changelog.gz"
done <debian/package_components

for package in "${packages[@]}"; do
  root="debian/$package"
  mkdir -p "$root/DEBIAN"
  libraries=()
  while IFS= read -r -d '' f; do
    is_elf "$f" && [ -n "$(soname "$f")" ] && libraries+=("$f")
  done < <(find "$root" -type f -name 'lib*.so.*' -print0)
  [ "${#libraries[@]}" -gt 0 ] || continue
  dpkg-gensymbols -q -p"$package" -P"$root" -v"$version" -e"${libraries[@]}"
  : >"$root/DEBIAN/shlibs"
  for f in "${libraries[@]}"; do
    name="$(soname "$f")"
    # libNAME.so.N: programs built on it need this package from this version on.
    [[ "$name" =~ ^(.*)\.so\.([0-9]+)$ ]] || continue
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $package (>= $version)" >>"$root/DEBIAN/shlibs"
    # The package with the link the linker takes (libNAME.so) is the one to build against.
    link="$(dirname "${f#"$root"/}")/${BASH_REMATCH[1]}.so"
    for p in "${packages[@]}"; do
      if [ "$p" != "$package" ] && [ -L "debian/$p/$link" ]; then
        sed -i "/^$name /a * Build-Depends-Package: $p" "$root/DEBIAN/symbols"
      fi
    done
  done
  echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
done

for package in "${packages[@]}"; do
  root="debian/$package"
  executables=()
  while IFS= read -r -d '' f; do
    is_elf "$f" && executables+=("$f")
  done < <(find "$root" -path "$root/DEBIAN" -prune -o -type f -print0)
  echo "shlibs:Depends=" >"debian/$package.substvars"
  if [ "${#executables[@]}" -gt 0 ]; then
    library_dirs=()
    for p in "${packages[@]}"; do
      [ -d "debian/$p/usr/lib/$multiarch" ] && library_dirs+=("-ldebian/$p/usr/lib/$multiarch")
    done
    dpkg-shlibdeps -T"debian/$package.substvars" -x"$package" "${library_dirs[@]}" \
      "${executables[@]}" 2>&1 | { grep -v 'binaries to analyze should already be installed' || true; } >&2
  fi
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 -r md5sum >DEBIAN/md5sums)
  dpkg-gencontrol -p"$package" -P"$root" -T"debian/$package.substvars" -f"debian/files"
  find "$root" -type d -exec chmod 0755 {} +
  chmod 0644 "$root"/DEBIAN/*
  dpkg-deb --root-owner-group --build "$root" "$out" >/dev/null
  echo "$out/${package}_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
done
