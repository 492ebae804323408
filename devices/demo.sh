#!/usr/bin/env bash
# demo: remote
# Veltrope on a light-stick controller across the network: the simulated
# controller runs on a pty, ser2net serves that pty over RFC 2217 on a
# loopback port, and Veltrope's COM1 is rfc2217://127.0.0.1:PORT. Type stick
# commands here ("help" lists them), as in the veltrope demo.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"

# Whether something listens on a loopback TCP port (state 0A in the kernel's table).
listening() {
  local hex
  hex="$(printf ':%04X' "$1")"
  awk -v port="$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { found = 1 }
                      END { exit !found }' /proc/net/tcp
}

if [ "${1:-}" != "--serve" ]; then
  # devsim makes the pty and hands its path to this script's second half as COM9.
  exec "$BUILD/bin/devsim" stick --com 9 --run bash "${BASH_SOURCE[0]}" --serve
fi

device="${BRINGUP_COM9:?devsim did not name its pty}"
unset BRINGUP_COM9
port=2217
while listening "$port"; do port=$((port + 1)); done
dir="$(mktemp -d)"
# The lines the tests serve their devices with.
sed -e "s|@NAME@|stick|" -e "s|@PROTOCOL@|telnet(rfc2217),|" -e "s|@PORT@|$port|" \
    -e "s|@DEVICE@|$device|" "$ROOT/devices/ser2net_port.yaml" >"$dir/ser2net.yaml"
ser2net="$(command -v ser2net || echo /usr/sbin/ser2net)"
"$ser2net" -n -u -c "$dir/ser2net.yaml" >"$dir/ser2net.log" 2>&1 &
server=$!
trap 'rm -rf "$dir"; kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
for _ in $(seq 200); do
  listening "$port" && break
  kill -0 "$server" 2>/dev/null || { cat "$dir/ser2net.log" >&2; exit 1; }
  sleep 0.05
done
echo "ser2net serves $device as rfc2217://127.0.0.1:$port (COM1 of Veltrope)"
BRINGUP_COM1="rfc2217://127.0.0.1:$port" "$BUILD/bin/veltrope"
