#!/usr/bin/env bash
# demo: lptpoke
# Lptpoke on a simulated port space: port 120 holds 0x5A, and every write to
# port 888 (and every read) is printed here as the scroll bar moves.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
echo "Ports in memory: port 120 holds 0x5A. Move the scroll bar, press \"Прочесть\"."
BRINGUP_IOPORTS="sim:120=0x5a,log=-" exec "$BUILD/bin/lptpoke"
