#!/usr/bin/env bash
# demo: linkset
# Linkset against the simulated converter on a pty, with COM1 pointing at it:
# the converter sits at address 5 and answers at 9600 bit/s, so
# "Автонастройка параметров" has something to find. Type "state" here to see
# the converter's settings, "help" for what else it can do.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
# Further arguments are devsim's options (--usb-latency 16, --no-wire-time).
exec "$BUILD/bin/devsim" converter --com 1 --do "address 5" --do "rate 9600" "${@:2}" \
  --run "$BUILD/bin/linkset"
