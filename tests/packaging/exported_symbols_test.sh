#!/usr/bin/env bash
# The shared library exports exactly the expected interface: a symbol that appears or goes
# missing fails the test (update the list when the interface changes on purpose).
set -euo pipefail
library="$1"
expected="$2"
actual="$(mktemp)"
trap 'rm -f "$actual"' EXIT
nm -D --defined-only --format=posix "$library" | awk '{print $1}' | c++filt | LC_ALL=C sort >"$actual"
if ! diff -u "$expected" "$actual"; then
  echo "exported symbols differ from $expected ('-' missing, '+' unexpected)"
  exit 1
fi
echo "$(wc -l <"$actual") exported symbols, as expected"
