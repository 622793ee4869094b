#!/usr/bin/env bash
# The legacy header compiles from its own include root (legacy/include) alone, on the oldest
# standard a pkg-config program may use and on the SDK's own, and every header it reaches lies
# under that root. Built with the pre-C++11 string ABI of libstdc++, it refuses to compile.
set -uo pipefail
cxx="$1"
root="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source="$here/legacy_own_root.cpp"
include="$root/legacy/include"
failed=0

for std in c++11 c++17; do
  if ! "$cxx" -std="$std" -fsyntax-only -Wall -Wextra -Werror -I"$include" "$source"; then
    echo "the legacy header does not compile from $include alone (-std=$std)"
    failed=1
  fi
done

# Every project header the program reaches is found under the legacy root.
if deps="$("$cxx" -std=c++17 -MM -I"$include" "$source")"; then
  outside="$(tr ' \\' '\n\n' <<<"$deps" | grep 'LentaraSDK/' | grep -v "^$include/" || true)"
  if [ -n "$outside" ]; then
    echo "the legacy header reaches headers outside $include:"
    echo "$outside"
    failed=1
  fi
else
  failed=1
fi

output="$("$cxx" -std=c++17 -fsyntax-only -D_GLIBCXX_USE_CXX11_ABI=0 -I"$include" "$source" 2>&1)"
status=$?
if [ "$status" -eq 0 ] || ! grep -q 'needs the C++11 string ABI of libstdc++' <<<"$output"; then
  echo "a build with _GLIBCXX_USE_CXX11_ABI=0 was not refused by the legacy header's guard:"
  echo "$output"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "legacy header ok from its own include root"
exit "$failed"
