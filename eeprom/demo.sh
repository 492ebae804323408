#!/usr/bin/env bash
# demo: eeprog
# Eeprog on the simulated I2C adapter board as LPT1, with a 24C16 that holds
# text lines and counter lines and is as strict as a real one: 5 ms a write
# cycle, no answer to its address meanwhile. Choose "24C16", press "Чтение"
# and watch the hex view fill; "Запись" writes it back a page at a time and
# reads it back; "Стоп" or Esc stops either. Other boards:
# BRINGUP_LPT1=sim:chip=24C02,wp (write-protected: the check after writing
# says so), sim:chip=24C512,trace=bus.vcd and the rest of the options in README.md.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
export BRINGUP_LPT1="${BRINGUP_LPT1:-sim:chip=24C16,fill=demo,write-cycle=5}"
echo "LPT1 is $BRINGUP_LPT1"
echo "The chip takes 5 ms per write cycle; try \"Запись\" and \"Стоп\", or BRINGUP_LPT1=sim:chip=24C02,wp for a write-protected one."
exec "$BUILD/bin/eeprog"
