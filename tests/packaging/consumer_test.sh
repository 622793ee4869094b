#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds and runs an application against it twice:
# through the CMake package and through pkg-config. With a third argument, also imports the
# installed Python module.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir="$(dirname "$(find "$prefix" -name 'libLentaraSDK.so' -print -quit)")"
[ -n "$libdir" ] || { echo "libLentaraSDK.so is not installed"; exit 1; }
[ -f "$prefix/include/LentaraSDK/LentaraSDK.h" ] || { echo "the public header is not installed"; exit 1; }
[ -f "$prefix/include/LentaraSDK/LentaraCamSDK.h" ] || { echo "the legacy header is not installed"; exit 1; }
[ -f "$prefix/include/LentaraSDK/LxFX3AccessLayer.h" ] || { echo "the FX3 access-layer header is not installed"; exit 1; }

# The programs start as a user's do after the README's install: with no LD_LIBRARY_PATH, the
# dynamic linker finds the library through its cache once `ldconfig` has refreshed it. The prefix
# stands in for /usr/local, which the system's ld.so.conf lists: its library folder joins the
# folders of that file, and the programs see the cache ldconfig writes from them in a mount
# namespace of their own (the system's cache is left as it is).
ldconf="$work/ld.so.conf"
cache="$work/ld.so.cache"
printf 'include /etc/ld.so.conf\n%s\n' "$libdir" >"$ldconf"
cp /etc/ld.so.cache "$cache"
namespace=(unshare -m)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -r -m)
run_installed() {
  "${namespace[@]}" sh -c 'mount --bind "$0" /etc/ld.so.cache && exec "$@"' "$cache" "$@"
}

echo "== find_package"
cmake -S "$here/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
run_installed "$work/cmake-build/lentara_consumer"
run_installed "$work/cmake-build/lentara_legacy_consumer"
run_installed "$work/cmake-build/lentara_fx3_consumer"

echo "== pkg-config"
pcdir="$libdir/pkgconfig"
# The file names its prefix as it is, like the system's own files.
grep -qx "prefix=$prefix" "$pcdir/LentaraSDK.pc" || { echo "LentaraSDK.pc does not carry the prefix $prefix"; exit 1; }
flags="$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs LentaraSDK)"
echo "pkg-config --cflags --libs LentaraSDK: $flags"
# An application on an older standard than the SDK's builds too.
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++11 "$here/consumer/main.cpp" $flags -o "$work/pc-consumer"
# Installed without the cache refresh, a program linked through pkg-config (no RUNPATH) cannot
# start; `ldconfig` (the README's `sudo ldconfig`) is what lets it.
if output="$(run_installed "$work/pc-consumer" 2>&1)" ||
   ! grep -q 'libLentaraSDK.so.*cannot open shared object file' <<<"$output"; then
  echo "the program started before the linker cache knew the library: $output"
  exit 1
fi
ldconfig -X -C "$cache" -f "$ldconf"
run_installed "$work/pc-consumer"
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++11 "$here/consumer/legacy_main.cpp" $flags -o "$work/pc-legacy-consumer"
run_installed "$work/pc-legacy-consumer"
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++17 "$here/consumer/fx3_main.cpp" $flags -o "$work/pc-fx3-consumer"
run_installed "$work/pc-fx3-consumer"
# The legacy exports carry their plain names.
symbols="$(nm -D --defined-only "$libdir/libLentaraSDK.so")"
grep -q ' T LcOpen$' <<<"$symbols" || { echo "LcOpen is not exported unmangled"; exit 1; }

# Installed for the system (prefix /usr, staged under DESTDIR as a package build does), the file
# names the system folders, which pkg-config leaves out.
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
system_pc="$(find "$stage" -name LentaraSDK.pc -print -quit)"
grep -qx "prefix=/usr" "$system_pc" || { echo "the system install's LentaraSDK.pc does not carry /usr"; exit 1; }
system_cflags="$(PKG_CONFIG_PATH="$(dirname "$system_pc")" pkg-config --cflags LentaraSDK)"
[ -z "$system_cflags" ] || { echo "pkg-config gives '$system_cflags' for a system install"; exit 1; }

if [ -n "$python" ]; then
  echo "== Python module"
  # In the site folder the interpreter searches under the prefix, imported from there as a user
  # of that prefix does.
  site="$prefix/$("$python" "$here/../../python/site_folder.py" "$prefix")"
  ls "$site"/pyLentaraSDK*.so >/dev/null 2>&1 || { echo "pyLentaraSDK is not installed in $site"; exit 1; }
  # The installed module finds the installed library by itself.
  (cd "$work" && PYTHONPATH="$site" "$python" -c \
    'import pyLentaraSDK as sdk; sdk.LxSetLogLevel(sdk.LX_LOG_LEVEL_OFF); print("python ok", len(sdk.LxStringList()))')
fi
