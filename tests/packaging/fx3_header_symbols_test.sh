#!/usr/bin/env bash
# The FX3 access-layer header declares exactly the FX3 functions and data the library exports:
# every such export is reached by a program that includes only that header, and the header
# declares no other name.
set -euo pipefail
program="$1"
exported="$2"
header="$3"
pattern='^(cyusb_[a-z0-9_]*\(|fx3_(usb|i2c|spi)boot_download\(|print_usage_info\(|(logfile|pidfile|logfd|pidfd)$)'
status=0

expected="$(grep -E "$pattern" "$exported" | LC_ALL=C sort -u)"
imported="$(nm -D --format=posix "$program" | awk '{print $1}' | c++filt | LC_ALL=C sort -u)"
missing="$(LC_ALL=C comm -23 <(echo "$expected") <(echo "$imported"))"
if [ -n "$missing" ]; then
  echo "exported FX3 symbols the header-only program does not reach:"
  echo "$missing"
  status=1
fi

# The name each LX_API line of the header declares (a function before its '(', data before '['
# or ';').
declared="$(grep -E '^(extern )?LX_API ' "$header" | sed -E 's/[([;].*//' | awk '{print $NF}' |
  sed -E 's/^\*+//' | LC_ALL=C sort -u)"
names="$(echo "$expected" | sed -E 's/\(.*//' | LC_ALL=C sort -u)"
if [ "$declared" != "$names" ]; then
  echo "the header's declarations differ from the exported FX3 names ('<' header, '>' exports):"
  diff <(echo "$declared") <(echo "$names") || true
  status=1
fi
[ "$status" -eq 0 ] && echo "$(echo "$expected" | wc -l) exported FX3 symbols, all declared and reached"
exit "$status"
