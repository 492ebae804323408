#!/usr/bin/env bash
# demo: pinpanel
# The indicator board on a pty as COM2, printing each frame decoded as the tool
# sends it. Type "help" here for the board's commands ("rate 4800", "stall on").
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
exec "$BUILD/bin/devsim" indicator --com 2 --run "$BUILD/bin/pinpanel"
