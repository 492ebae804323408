#!/usr/bin/env bash
# Installs the whole kit into a scratch prefix and checks what a user finds
# there: every program in bin/ answering --version and --help, a manual page
# for each, a valid desktop entry, AppStream entry and icon for each window
# program, Serlink.
# usage: install_test.sh <cmake> <build dir> <version> "<programs>" "<window programs>"
set -euo pipefail
cmake="$1"; build="$2"; version="$3"
read -r -a programs <<<"$4"
read -r -a windows <<<"$5"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

failed=0
problem() { echo "FAIL: $*" >&2; failed=1; }

# bin/ holds the programs and nothing else: no test or benchmark slips in.
expected="$(printf '%s\n' "${programs[@]}" | sort)"
found="$(ls "$prefix/bin" | sort)"
[ "$found" = "$expected" ] || problem "bin/ holds '$(echo $found)', not '$(echo $expected)'"

for p in "${programs[@]}"; do
  exe="$prefix/bin/$p"
  [ -x "$exe" ] || continue
  out="$("$exe" --version)" || problem "$p --version exits with $?"
  [ "$out" = "$p (Bringup) $version" ] || problem "$p --version says '$out'"
  help="$("$exe" --help)" || problem "$p --help exits with $?"
  grep -q "^Usage: $p" <<<"$help" || problem "$p --help has no usage line"

  page="$prefix/share/man/man1/$p.1"
  if [ ! -f "$page" ]; then
    problem "$p has no manual page"
    continue
  fi
  for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES; do
    grep -q "^\.SH $section\$" "$page" || problem "$p.1 has no $section section"
  done
  warnings="$(LC_ALL=C.UTF-8 man --warnings=all -l "$page" 2>&1 >/dev/null)" ||
    problem "man cannot show $p.1"
  [ -z "$warnings" ] || problem "$p.1: $warnings"
  whatis="$(lexgrog "$page")" || problem "lexgrog finds no NAME line in $p.1"
  case "$whatis" in *"\"$p - "*) ;; *) problem "$p.1 names itself as: $whatis" ;; esac
  # The help and the page speak of the same variables.
  in_help="$(grep -o 'BRINGUP_[A-Z0-9]*' <<<"$help" | sort -u)"
  in_page="$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$page" | grep -o 'BRINGUP_[A-Z0-9]*' | sort -u)"
  [ "$in_help" = "$in_page" ] ||
    problem "$p: --help names '$(echo $in_help)', its page '$(echo $in_page)'"
done

for p in "${windows[@]}"; do
  entry="$prefix/share/applications/$p.desktop"
  if [ ! -f "$entry" ]; then
    problem "$p has no desktop entry"
    continue
  fi
  report="$(desktop-file-validate "$entry" 2>&1)" || problem "$p.desktop is invalid"
  [ -z "$report" ] || problem "$p.desktop: $report"
  grep -qx 'Categories=Development;Electronics;' "$entry" || problem "$p.desktop: categories"
  grep -qx "Exec=$p" "$entry" || problem "$p.desktop does not start $p"
  grep -q '^Comment=..' "$entry" || problem "$p.desktop has no comment"
  icon="$prefix/share/icons/hicolor/scalable/apps/$p.svg"
  [ -s "$icon" ] || problem "$p has no icon"
  grep -qx "Icon=$p" "$entry" || problem "$p.desktop does not name its icon"
  # Its AppStream entry, for software centres, launches it by its desktop entry.
  metainfo="$(grep -l "<launchable type=\"desktop-id\">$p.desktop</launchable>" \
    "$prefix"/share/metainfo/*.metainfo.xml 2>/dev/null || true)"
  if [ "$(wc -w <<<"$metainfo")" -ne 1 ]; then
    problem "$p has not one AppStream entry: '$metainfo'"
    continue
  fi
  report="$(appstreamcli validate --no-net "$metainfo" 2>&1)" ||
    problem "$(basename "$metainfo") does not validate: $report"
  grep -q "<binary>$p</binary>" "$metainfo" || problem "$(basename "$metainfo") does not name $p"
done
[ "$(ls "$prefix/share/metainfo" | wc -l)" -eq "${#windows[@]}" ] ||
  problem "share/metainfo holds '$(echo $(ls "$prefix/share/metainfo"))', one for each window program"

for f in include/serlink.h; do
  [ -f "$prefix/$f" ] || problem "$f is not installed"
done
[ -n "$(find "$prefix" -name libserlink.so.1 -type l)" ] || problem "libserlink.so.1 is not installed"
[ -n "$(find "$prefix" -name serlink.pc)" ] || problem "serlink.pc is not installed"

[ "$failed" -eq 0 ] && echo "installed kit is complete"
exit "$failed"
