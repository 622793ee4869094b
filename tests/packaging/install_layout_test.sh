#!/usr/bin/env bash
# Every installed file follows the prefix given at install time: installed into two prefixes,
# neither of them the one the build was configured for, each holds the same files at the same
# folders relative to it (the library folder, headers, CMake package, pkg-config file,
# programs, documentation and Python module), the pkg-config file names its own prefix, and the
# Python module finds the library beside it. Installed for the system (/usr, and /usr/local),
# the Python module carries no RUNPATH.
set -euo pipefail
build="$1" libdir="$2" includedir="$3" bindir="$4" docdir="$5" pythondir="${6:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "$*"
  failed=1
}

# The module's RUNPATH entries, one a line (none: no output).
runpath() {
  readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p' | tr ':' '\n'
}

for name in one two; do
  prefix="$work/$name/prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  (cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$work/$name.files"
  expected=(
    "$libdir/libLentaraSDK.so"
    "$includedir/LentaraSDK/LentaraSDK.h"
    "$includedir/LentaraSDK/LentaraCamSDK.h"
    "$libdir/cmake/LentaraSDK/LentaraSDKConfig.cmake"
    "$libdir/pkgconfig/LentaraSDK.pc"
    "$bindir/signalwatch"
    "$bindir/pixelbench"
    "$bindir/permitprobe"
    "$docdir/LxConfig.conf"
  )
  for file in "${expected[@]}"; do
    [ -e "$prefix/$file" ] || fail "$file is not installed under the prefix $prefix"
  done
  # Nothing lands outside the folders the layout names.
  folders="$libdir|$includedir/LentaraSDK|$bindir|$docdir${pythondir:+|$pythondir}"
  stray="$(grep -vE "^($folders)/" "$work/$name.files" || true)"
  [ -z "$stray" ] || fail "installed outside the layout's folders: $stray"
  grep -qx "prefix=$prefix" "$prefix/$libdir/pkgconfig/LentaraSDK.pc" ||
    fail "LentaraSDK.pc under $prefix does not name that prefix"
  if [ -n "$pythondir" ]; then
    module="$(find "$prefix/$pythondir" -maxdepth 1 -name 'pyLentaraSDK*.so' -print -quit 2>/dev/null || true)"
    if [ -z "$module" ]; then
      fail "pyLentaraSDK is not installed in $pythondir under $prefix"
    else
      # Outside the system prefixes the module finds the library through a RUNPATH relative to
      # its own folder.
      found=0
      while read -r entry; do
        folder="${entry/\$ORIGIN/$(dirname "$module")}"
        [ "$(realpath -m "$folder")" = "$(realpath -m "$prefix/$libdir")" ] && found=1
      done < <(runpath "$module")
      [ "$found" -eq 1 ] || fail "pyLentaraSDK under $prefix has no RUNPATH to $prefix/$libdir: $(runpath "$module")"
    fi
  fi
done
cmp -s "$work/one.files" "$work/two.files" ||
  fail "two prefixes got different files: $(diff "$work/one.files" "$work/two.files" || true)"

if [ -n "$pythondir" ]; then
  for system in /usr /usr/local; do
    stage="$work/stage$system"
    DESTDIR="$stage" cmake --install "$build" --prefix "$system" >/dev/null
    module="$(find "$stage" -name 'pyLentaraSDK*.so' -print -quit)"
    if [ -z "$module" ]; then
      fail "pyLentaraSDK is not installed for the prefix $system"
    elif [ -n "$(runpath "$module")" ]; then
      fail "pyLentaraSDK installed for the prefix $system carries the RUNPATH $(runpath "$module")"
    fi
  done
fi

[ "$failed" -eq 0 ] && echo "installed layout: $(wc -l <"$work/one.files") files under each prefix, as the layout names them"
exit "$failed"
