#!/usr/bin/env bash
# A packager's configure (-DBUILD_TESTING=OFF) must leave out every test and
# benchmark: it names the targets it would build that are not the kit's own.
# usage: packager_build_test.sh <cmake> <source dir> "<programs>"
set -euo pipefail
cmake="$1"; source="$2"
read -r -a programs <<<"$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! "$cmake" -S "$source" -B "$work" -G Ninja -DBUILD_TESTING=OFF >"$work.log" 2>&1; then
  cat "$work.log"; rm -f "$work.log"
  exit 1
fi
rm -f "$work.log"

# What the build makes: executables in bin/, libraries in lib/.
mapfile -t made < <(sed -n 's/^build \(bin\/[^ :]*\|lib\/[^ :]*\):.*/\1/p' "$work/build.ninja" | sort -u)
failed=0
for m in "${made[@]}"; do
  case "$m" in
    bin/*)
      name="${m#bin/}"
      [[ " ${programs[*]} " == *" $name "* ]] || { echo "FAIL: builds $m" >&2; failed=1; } ;;
    *test* | *fake* | *bench*) echo "FAIL: builds $m" >&2; failed=1 ;;
  esac
done
# Nothing to run either.
if grep -q "add_test" "$work/CTestTestfile.cmake" 2>/dev/null; then
  echo "FAIL: registers tests" >&2
  failed=1
fi
[ "${#made[@]}" -gt 0 ] || { echo "FAIL: builds nothing at all" >&2; failed=1; }
exit "$failed"
