#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds a small outside
# program against it with pkg-config alone, then runs it.
# usage: install_test.sh <cmake> <build dir> <C compiler> [extra C flags...]
set -euo pipefail
cmake="$1"; build="$2"; cc="$3"; shift 3
extra_flags=("$@")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

for component in serlink serlink-dev; do
  "$cmake" --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

pcdir="$(dirname "$(find "$prefix" -name serlink.pc -print -quit)")"
[ -f "$pcdir/serlink.pc" ] || { echo "serlink.pc not installed"; exit 1; }
libdir="$(cd "$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir serlink)" && pwd -P)"
for f in libserlink.so libserlink.so.1; do
  [ -L "$libdir/$f" ] || { echo "$libdir/$f is not a symlink"; exit 1; }
done

cat >"$work/client.c" <<'C'
#include <errno.h>
#include <stdio.h>
#include <serlink.h>

int main(void) {
    /* Nothing is open: a transfer fails and says why. */
    uint32_t written = 0;
    if (TxDataCOM("x", 1, &written) != 0 || errno != EBADF) return 1;
    if (AccessCOM("/dev/serlink-install-test-no-such-port") != 0 || errno != ENOENT) return 1;
    puts("installed serlink works");
    return 0;
}
C

# shellcheck disable=SC2046
"$cc" "${extra_flags[@]}" -Wall -Wextra -Wpedantic -Werror -o "$work/client" "$work/client.c" \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs serlink)

# The program must find the installed copy through its SONAME link.
LD_LIBRARY_PATH="$libdir" "$work/client"
ldd_line="$(LD_LIBRARY_PATH="$libdir" ldd "$work/client" | grep libserlink)"
case "$ldd_line" in
  *"libserlink.so.1 => $libdir/libserlink.so.1"*) ;;
  *) echo "client resolved the library elsewhere: $ldd_line"; exit 1 ;;
esac
