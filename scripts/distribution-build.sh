#!/usr/bin/env bash
# Builds the library, the programs and the Python module once as a Debian package build does:
# with the compiler and linker flags of dpkg-buildflags (its hardening flags included; the
# preprocessor flags go with the compiler flags, as debhelper passes them to CMake), the build
# type None so that only those flags decide, the prefix /usr, and the project's default warning
# setting. That default must not turn warnings into errors, and the source must build without a
# warning under those flags all the same.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-dpkg}"
jobs="${2:-$(nproc)}"
cd "$root"
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
# From scratch, so that every file is compiled and shows its warnings.
rm -rf "$dir"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DLENTARA_BUILD_TESTS=OFF -DLENTARA_BUILD_BENCH=OFF >/dev/null
if grep -qE -- '-Werror( |")' "$dir/compile_commands.json"; then
  echo "the default build treats warnings as errors"
  exit 1
fi
log="$dir/build.log"
status=0
cmake --build "$dir" -j "$jobs" >"$log" 2>&1 || status=$?
# A warning is a diagnostic of the compiler or the linker about our code ("file:line:column:
# warning:", "ld: warning:"); the toolchain's own notes that merely say how it works (lto-wrapper's
# "using serial compilation of N LTRANS jobs" under -flto=auto) are not.
warnings() {
  grep -E '(^|: )warning: ' "$log" | grep -vE 'lto-wrapper: (warning|note): using serial compilation of [0-9]+ LTRANS jobs' || true
}
if [ "$status" -ne 0 ] || [ -n "$(warnings)" ]; then
  warnings | head -n 60
  [ "$status" -eq 0 ] || grep -E -A3 'error:' "$log" | head -n 60 || tail -n 40 "$log"
  echo "the build with dpkg-buildflags' flags $([ "$status" -ne 0 ] && echo fails || echo warns) (log: $log)"
  exit 1
fi
# Installed as a package build stages it, every binary still carries its debug information
# (dpkg-buildflags compiles with -g): the package's tools split it into the debug-symbol
# package and strip the rest, so nothing of ours may strip it first.
stage="$dir/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$dir" >/dev/null
stripped=()
binaries=0
while IFS= read -r -d '' file; do
  readelf -h "$file" >/dev/null 2>&1 || continue
  binaries=$((binaries + 1))
  readelf -S --wide "$file" | grep -qE ' \.z?debug_info ' || stripped+=("${file#"$stage"}")
done < <(find "$stage" -type f -print0)
if [ ${#stripped[@]} -ne 0 ] || [ "$binaries" -eq 0 ]; then
  echo "installed without debug information (nothing left for a debug-symbol package): ${stripped[*]:-no binary installed}"
  exit 1
fi
echo "built the library, the programs and the Python module with dpkg-buildflags' flags, no warning; $binaries installed binaries keep their debug information"
