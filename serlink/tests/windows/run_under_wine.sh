#!/usr/bin/env bash
# Runs the Windows test program under Wine with COM1 on a pseudo-terminal
# served by devsim's board.
# usage: run_under_wine.sh <devsim> <serlink_wine_test.exe> <serlink.dll> <wine prefix>
set -euo pipefail
devsim="$1" program="$2" dll="$3" prefix="$4"
if [ ! -x "$devsim" ]; then
  echo "no devsim at '$devsim': configure with -DBRINGUP_DEVSIM=<Linux build>/bin/devsim" >&2
  exit 1
fi
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win32
# No .NET or HTML engine: nothing here needs them, and Wine would ask to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
# The program loads serlink.dll by name, from its own folder.
[ "$(dirname "$dll")" -ef "$(dirname "$program")" ] || cp "$dll" "$(dirname "$program")/"
# devsim runs the command with BRINGUP_COM1 set to its terminal and ends with
# it. Wine makes its COMn links from the registry at start, so COM1 is set
# there, and the session ended for the next start to take it. The port that
# nobody has is the first COMn from 9 on that Wine gave no device (it hands
# the machine's /dev/ttyS* out in order).
exec "$devsim" board --run bash -c '
  wine reg add "HKLM\Software\Wine\Ports" /v COM1 /d "$BRINGUP_COM1" /f >/dev/null 2>&1 &&
    wineserver --wait || exit 1
  n=9
  while [ -e "$WINEPREFIX/dosdevices/com$n" ] || [ -L "$WINEPREFIX/dosdevices/com$n" ]; do n=$((n + 1)); done
  SERLINK_MISSING_PORT="COM$n" exec wine "$0"' "$program"
