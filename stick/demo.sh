#!/usr/bin/env bash
# demo: veltrope
# Veltrope against the simulated light-stick controller: COM1 is a pty served by
# the stick. Type stick commands here ("help" lists them), e.g. "send" after
# "Прочитать из контроллера", or "sweep every 500" with the sweep window open.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
# Further arguments are devsim's options (--usb-latency 16, --no-wire-time).
exec "$BUILD/bin/devsim" stick --com 1 "${@:2}" --run "$BUILD/bin/veltrope"
