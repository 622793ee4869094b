#!/usr/bin/env bash
# Builds the library and the programs once as a Debian package build does: with the compiler and
# linker flags of dpkg-buildflags (its hardening flags included; the preprocessor flags go with
# the compiler flags, as debhelper passes them to CMake), the build type None so that only those
# flags decide, and the project's default warning setting. That default must not turn warnings
# into errors, and the source must build without a warning under those flags all the same.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-dpkg}"
jobs="${2:-$(nproc)}"
cd "$root"
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
# From scratch, so that every file is compiled and shows its warnings.
rm -rf "$dir"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DLENTARA_BUILD_TESTS=OFF -DLENTARA_BUILD_BENCH=OFF -DLENTARA_BUILD_PYTHON=OFF >/dev/null
if grep -qE -- '-Werror( |")' "$dir/compile_commands.json"; then
  echo "the default build treats warnings as errors"
  exit 1
fi
log="$dir/build.log"
status=0
cmake --build "$dir" -j "$jobs" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q 'warning:' "$log"; then
  grep -E -A3 'warning:|error:' "$log" | head -n 60 || tail -n 40 "$log"
  echo "the build with dpkg-buildflags' flags $([ "$status" -ne 0 ] && echo fails || echo warns) (log: $log)"
  exit 1
fi
echo "built with dpkg-buildflags' flags, no warning"
