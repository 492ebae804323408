#!/usr/bin/env bash
# demo: pinpanel
# demo: simbridge
# The indicator board on a pty as COM2 prints a frame decoded as the tool
# sends it; frames that follow it within a second (Simbridge's five a second)
# are counted in one line a second. For Simbridge the simulator's UDP endpoint
# runs on port 21100 with moving values, and your typing goes to it ("R/42
# 90", "silent on", "help"); for Pinpanel it goes to the board ("rate 4800",
# "stall on", "frames all", "help").
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
DEVSIM="$BUILD/bin/devsim"
case "${1:-pinpanel}" in
  pinpanel)
    exec "$DEVSIM" indicator --com 2 --run "$BUILD/bin/pinpanel" ;;
  simbridge)
    # The board runs under the simulator and reads no terminal of its own.
    exec "$DEVSIM" udpsim --port 21100 --do "move on" --run bash -c \
      'exec "$0" indicator --com 2 --run "$1" </dev/null' "$DEVSIM" "$BUILD/bin/simbridge" ;;
  *)
    echo "demo.sh: no demo named '$1'" >&2; exit 2 ;;
esac
