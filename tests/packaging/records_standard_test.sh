#!/usr/bin/env bash
# What the public headers say about the standard their records need is true: brace-initialising
# them with values compiles on the standard the headers name and not on the one before it, and
# the value-initialised form compiles on C++11, the oldest standard the headers accept.
set -uo pipefail
cxx="$1"
root="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source="$here/records_init.cpp"
includes=(-I"$root/camera/include" -I"$root/legacy/include")
failed=0

compiles() {
  "$cxx" -std="$1" -fsyntax-only -Wall -Wextra -Werror "${includes[@]}" "${@:2}" "$source" 2>/dev/null
}

stated=""
for header in camera/include/LentaraSDK/LentaraSDK.h legacy/include/LentaraSDK/LentaraCamSDK.h; do
  standard="$(grep -o 'records with values needs C++[0-9]*' "$root/$header" | grep -o '[0-9]*$' | head -n 1)"
  if [ -z "$standard" ]; then
    echo "$header does not say which standard brace-initialising its records with values needs"
    failed=1
  elif [ -n "$stated" ] && [ "$standard" != "$stated" ]; then
    echo "the headers name different standards for their records: C++$stated and C++$standard"
    failed=1
  fi
  stated="${stated:-$standard}"
done

if [ -n "$stated" ]; then
  case "$stated" in
    14) before=11 ;;
    17) before=14 ;;
    20) before=17 ;;
    *) before="" ;;
  esac
  compiles "c++$stated" -DLENTARA_RECORD_VALUES ||
    { echo "the records cannot be brace-initialised with values on C++$stated, as the headers say"; failed=1; }
  if [ -n "$before" ] && compiles "c++$before" -DLENTARA_RECORD_VALUES; then
    echo "the records are brace-initialised with values on C++$before too: the headers name too new a standard"
    failed=1
  fi
fi
compiles c++11 || { echo "the value-initialised records do not compile on C++11"; failed=1; }

[ "$failed" -eq 0 ] && echo "records: brace-initialised with values from C++$stated, value-initialised on C++11"
exit "$failed"
