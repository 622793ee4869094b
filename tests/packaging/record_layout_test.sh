#!/usr/bin/env bash
# The record table of the installed headers sees each kind of change to a public record: the
# build is installed into a fresh prefix, its headers are measured as they are, then each case
# edits a copy of the installed headers and the table of the copy must compare as the case says
# (a changed record fails, a new record is an addition).
set -euo pipefail
build="$1"
cxx="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
includedir="$(sed -n 's/^CMAKE_INSTALL_INCLUDEDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
installed="$work/prefix/${includedir:-include}"

measure() {
  mkdir -p "$2"
  /usr/bin/python3 "$here/record_layout.py" measure "$1" "$cxx" "$2" >"$2.table"
}
measure "$installed" "$work/as-installed"
for record in DeviceListData LrFormat LrSensorProfile LxFormat LxHeaderV2 LxHeaderV3; do
  grep -q "^$record size [0-9]* align [0-9]* standard-layout yes$" "$work/as-installed.table" ||
    { echo "the table does not measure $record as a standard-layout record"; failed=1; }
done

# header | line after which the new one goes | new line | compare status | record named
cases=(
  # crosses only as std::vector<DeviceListData>&
  "LentaraCamSDK.h|    std::string serialNumber;|    std::string location;|8|DeviceListData"
  # fits in the padding after `reserved`: size and the other offsets stay
  "LentaraCamSDK.h|    uint8_t reserved = 0;  // always 0, never read|    uint8_t flags = 0;|8|LrFormat"
  "LentaraSDK.h|    uint16_t framerate = 0;  // frames per second|    uint32_t stride = 0;|8|LxFormat"
  "LentaraSDK.h|class LxCamera;|struct LxAddedRecord { int value; };|4|LxAddedRecord"
)
index=0
for row in "${cases[@]}"; do
  IFS='|' read -r header after line want record <<<"$row"
  index=$((index + 1))
  copy="$work/case$index"
  cp -r "$installed" "$copy"
  file="$copy/LentaraSDK/$header"
  grep -qxF "$after" "$file" || { echo "case $index: '$after' is not a line of $header"; failed=1; continue; }
  LINE="$line" AFTER="$after" /usr/bin/python3 -c '
import os, sys
path = sys.argv[1]
lines = open(path).read().split("\n")
at = lines.index(os.environ["AFTER"])
lines.insert(at + 1, os.environ["LINE"])
open(path, "w").write("\n".join(lines))' "$file"
  measure "$copy" "$work/measured$index"
  status=0
  report="$(/usr/bin/python3 "$here/record_layout.py" compare "$work/as-installed.table" "$work/measured$index.table")" ||
    status=$?
  if [ "$status" -ne "$want" ] || ! grep -q ": $record\b" <<<"$report"; then
    echo "adding '$line' to $header: compare answers $status (not $want): $report"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "record table: $(grep -vc offset "$work/as-installed.table") records; each change seen"
exit "$failed"
