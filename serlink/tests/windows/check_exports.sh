#!/usr/bin/env bash
# The DLL's export table as callers bind to it: module Serlink, exactly the
# names and ordinals of serlink.def, and nothing imported but system DLLs.
# usage: check_exports.sh <objdump> <serlink.dll> <serlink.def>
set -euo pipefail
objdump="$1" dll="$2" def="$3"
dump="$("$objdump" -p "$dll")"
status=0

module="$(sed -n 's/^Name[[:space:]]\+[0-9a-f]\+[[:space:]]\+\(.*\)$/\1/p' <<<"$dump")"
if [ "$module" != "Serlink.dll" ]; then
  echo "module name is '$module', expected Serlink.dll"
  status=1
fi

# "NAME ORDINAL" pairs: from the .def, and from the table's [index] NAME lines
# (the index is the ordinal less the base).
expected="$(sed -n 's/^[[:space:]]*\([A-Za-z]\+\)[[:space:]]\+@\([0-9]\+\).*/\1 \2/p' "$def" | LC_ALL=C sort)"
base="$(sed -n 's/.*Ordinal Base \([0-9]\+\).*/\1/p' <<<"$dump")"
actual="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]\+\)\][[:space:]]\+\([A-Za-z_@0-9]\+\)$/\2 \1/p' |
  awk -v base="${base:-1}" '{ print $1, $2 + base }' | LC_ALL=C sort)"
if [ "$(wc -l <<<"$expected")" -ne 15 ]; then
  echo "serlink.def lists $(wc -l <<<"$expected") exports, expected 15"
  status=1
fi
if [ "$actual" != "$expected" ]; then
  echo "export table differs (< expected, > actual):"
  diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi
# Every ordinal has its name: none is exported by ordinal alone.
slots="$(sed -n 's/.*Export Address Table[[:space:]]\+\([0-9a-f]\+\)$/\1/p' <<<"$dump" | head -n 1)"
if [ "$((16#${slots:-0}))" -ne 15 ]; then
  echo "the export address table has $((16#${slots:-0})) entries, expected 15"
  status=1
fi

# Only what every Windows has: no compiler runtime DLL may be needed beside it.
imports="$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' <<<"$dump" | tr '[:upper:]' '[:lower:]' | sort -u)"
while read -r dll_name; do
  case "$dll_name" in
    kernel32.dll | msvcrt.dll | ntdll.dll | api-ms-win-*.dll) ;;
    *) echo "depends on $dll_name, which Windows does not have"; status=1 ;;
  esac
done <<<"$imports"
exit $status
