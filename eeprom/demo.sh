#!/usr/bin/env bash
# demo: eeprog
# demo: eeprog-i2c
# eeprog: Eeprog on the simulated I2C adapter board as LPT1, with a 24C16 that
# holds text lines and counter lines and is as strict as a real one: 5 ms a
# write cycle, no answer to its address meanwhile. Choose "24C16", press
# "Чтение" and watch the hex view fill; "Запись" writes it back a page at a
# time and reads it back; "Стоп" or Esc stops either. Other boards:
# BRINGUP_LPT1=sim:chip=24C02,wp (write-protected: the check after writing
# says so), sim:chip=24C512,trace=bus.vcd and the rest of the options in README.md.
# eeprog-i2c: the same board behind a stand-in for a kernel I2C adapter
# (BRINGUP_I2C, as a USB-to-I2C bridge appears as /dev/i2c-N), with a 24C512:
# the status bar names the adapter, pages and reads go as I2C messages. Try
# BRINGUP_I2C=sim:chip=24C16,smbus-only for an adapter that offers only SMBus.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
case "${1:-eeprog}" in
  eeprog)
    export BRINGUP_LPT1="${BRINGUP_LPT1:-sim:chip=24C16,fill=demo,write-cycle=5}"
    echo "LPT1 is $BRINGUP_LPT1"
    echo "The chip takes 5 ms per write cycle; try \"Запись\" and \"Стоп\", or BRINGUP_LPT1=sim:chip=24C02,wp for a write-protected one." ;;
  eeprog-i2c)
    export BRINGUP_I2C="${BRINGUP_I2C:-sim:chip=24C512,fill=demo,write-cycle=5}"
    echo "The I2C adapter is $BRINGUP_I2C"
    echo "Choose \"24C512\"; or BRINGUP_I2C=sim:chip=24C32,smbus-only for a chip an SMBus-only adapter cannot address." ;;
  *)
    echo "demo.sh: no demo named '$1'" >&2; exit 2 ;;
esac
echo "There is no device terminal here: the board is simulated inside eeprog, so nothing typed here reaches it."
exec "$BUILD/bin/eeprog"
