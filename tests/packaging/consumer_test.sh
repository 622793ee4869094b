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

echo "== find_package"
cmake -S "$here/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/lentara_consumer"
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/lentara_legacy_consumer"
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/lentara_fx3_consumer"

echo "== pkg-config"
pcdir="$libdir/pkgconfig"
# The file names its prefix as it is, like the system's own files.
grep -qx "prefix=$prefix" "$pcdir/LentaraSDK.pc" || { echo "LentaraSDK.pc does not carry the prefix $prefix"; exit 1; }
flags="$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs LentaraSDK)"
echo "pkg-config --cflags --libs LentaraSDK: $flags"
# An application on an older standard than the SDK's builds too.
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++11 "$here/consumer/main.cpp" $flags -o "$work/pc-consumer"
LD_LIBRARY_PATH="$libdir" "$work/pc-consumer"
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++11 "$here/consumer/legacy_main.cpp" $flags -o "$work/pc-legacy-consumer"
LD_LIBRARY_PATH="$libdir" "$work/pc-legacy-consumer"
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++17 "$here/consumer/fx3_main.cpp" $flags -o "$work/pc-fx3-consumer"
LD_LIBRARY_PATH="$libdir" "$work/pc-fx3-consumer"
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
