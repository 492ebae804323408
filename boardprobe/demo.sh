#!/usr/bin/env bash
# demo: boardprobe
# Boardprobe against the simulated board on a pty, with COM1 pointing at it.
# Type "a 55", "b 0xFF" or "state" here to play the board's pins.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
# Further arguments are devsim's options (--usb-latency 16, --no-wire-time).
exec "$BUILD/bin/devsim" board --com 1 "${@:2}" --run "$BUILD/bin/boardprobe"
