#!/usr/bin/env bash
# demo: eeprog
# Eeprog on the simulated I2C adapter board as LPT1, with a 24C16 that holds
# text lines and counter lines: choose "24C16", press "Чтение" and watch the
# hex view fill. Other boards: BRINGUP_LPT1=sim:chip=24C512,trace=bus.vcd and
# the rest of the options in README.md.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
export BRINGUP_LPT1="${BRINGUP_LPT1:-sim:chip=24C16,fill=demo}"
echo "LPT1 is $BRINGUP_LPT1"
exec "$BUILD/bin/eeprog"
