#!/usr/bin/env bash
# The library's dynamic symbol table holds the fifteen functions and nothing
# else, and its SONAME is the one clients record.
# usage: check_exports.sh <path to libserlink.so>
set -euo pipefail
lib="$1"

expected="AccessCOM
ClrErrCOM
CloseCOM
EscFuncCOM
FlushCOM
GetModem
OpenCOM
PurgeCOM
RxDataCOM
SetCOM
SetCOMBuff
SetCOMTo
SetModCOM
TxByteCOM
TxDataCOM"
expected="$(echo "$expected" | LC_ALL=C sort)"

# Defined dynamic symbols only: what a client can bind to.
actual="$(nm -D --defined-only "$lib" | awk 'NF == 3 { print $3 }' | LC_ALL=C sort)"
status=0
if [ "$actual" != "$expected" ]; then
  echo "export table differs (< expected, > actual):"
  diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi

# Every one of them a function, not data.
not_functions="$(nm -D --defined-only "$lib" | awk 'NF == 3 && $2 != "T" { print $3 }')"
if [ -n "$not_functions" ]; then
  echo "exports that are not functions: $not_functions"
  status=1
fi

soname="$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
if [ "$soname" != "libserlink.so.1" ]; then
  echo "SONAME is '$soname', expected libserlink.so.1"
  status=1
fi
exit $status
