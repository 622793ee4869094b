#!/usr/bin/env bash
# Compares the ABI of a built libLentaraSDK with the baseline kept beside this script, in two
# parts:
# - libLentaraSDK.abi: the exported functions and data of both interfaces and the types of the
#   public headers they use, read from the library's debug information (types of the library's
#   internals are left out, so the description is the same for every build of the same source);
# - libLentaraSDK.records: the size, alignment and member offsets of every record the installed
#   public headers define, measured by a program built against them (record_layout.py), which
#   also sees the records the first part keeps as declarations only (an element of a
#   std::vector the interface takes by reference).
# Additions (a new function, variable or record) are compatible: the check passes and says so.
# Anything else breaks programs built against the baseline and fails, unless the library's
# SONAME differs from the baseline's (a new major version). A change made on purpose updates
# the baseline in the same commit, from the project root, on a build with debug information:
#   tests/packaging/abi_check.sh build/libLentaraSDK.so . --update
# which refuses a break that keeps the baseline's SONAME. The headers are installed from the
# build folder that holds the library (the first folder above it with a CMakeCache.txt).
set -euo pipefail
library="$1"
root="$(realpath "$2")"
mode="${3:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
baseline="$root/tests/packaging/libLentaraSDK.abi"
records="$root/tests/packaging/libLentaraSDK.records"
name="$(basename "$library")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Without debug information abidw sees the symbols only: every type would compare as equal, and
# an update would turn the baseline into a list of names.
if ! readelf -S --wide "$library" | grep -qE ' \.z?debug_info '; then
  echo "$name has no debug information (.debug_info): build it with -g (RelWithDebInfo or Debug) to check its ABI"
  exit 1
fi

# What the exported functions and data reach, with the source folder left out of the paths of
# the compilation units, so that the description does not depend on where the tree is checked out.
describe() {
  abidw --headers-dir "$root/camera/include/LentaraSDK" --headers-dir "$root/legacy/include/LentaraSDK" \
    --exported-interfaces-only --drop-private-types --no-corpus-path --no-comp-dir-path \
    --no-show-locs --no-elf-needed --type-id-style hash --out-file "$2" "$1"
  sed -i "s|path='${root//|/\\|}/|path='|g" "$2"
}

# The records of the headers as the build installs them.
measure_records() {
  local build
  build="$(cd "$(dirname "$library")" && pwd)"
  while [ ! -f "$build/CMakeCache.txt" ]; do
    [ "$build" != / ] || { echo "no build folder (CMakeCache.txt) holds $library"; exit 1; }
    build="$(dirname "$build")"
  done
  local includedir
  includedir="$(sed -n 's/^CMAKE_INSTALL_INCLUDEDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  mkdir -p "$work/records"
  {
    echo "# Size, alignment and member offsets (bytes) of the public records: written by"
    echo "# tests/packaging/abi_check.sh --update, compared by the test abi_baseline."
    /usr/bin/python3 "$here/record_layout.py" measure "$work/prefix/${includedir:-include}" \
      "${CXX:-c++}" "$work/records"
  } >"$1"
}

soname() {
  readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p'
}

describe "$library" "$work/current.abi"
measure_records "$work/current.records"
current_soname="$(soname "$library")"

# Writes the parts that differ (abidw's description of the same ABI can differ from build to
# build in its wording; a part that compares as equal is kept as it is).
write_baseline() {
  if [ "${status:-1}" -ne 0 ]; then
    cp "$work/current.abi" "$baseline"
    echo "wrote $baseline"
  fi
  if [ "${record_status:-1}" -ne 0 ]; then
    cp "$work/current.records" "$records"
    echo "wrote $records"
  fi
}

if [ "$mode" = "--update" ] && [ ! -f "$baseline" ]; then
  write_baseline
  exit 0
fi

baseline_soname="$(sed -n "1s/.* soname='\([^']*\)'.*/\1/p" "$baseline")"
# abidiff's status: bit 1 an error, bit 2 a usage error, bit 4 a change, bit 8 an incompatible
# change (a removed symbol). Without the added functions and data, an addition answers 0.
status=0
abidiff "$baseline" "$work/current.abi" >"$work/report" 2>&1 || status=$?
breaking=0
abidiff --no-added-syms "$baseline" "$work/current.abi" >"$work/breaks" 2>&1 || breaking=$?
if [ $(((status | breaking) & 3)) -ne 0 ]; then
  cat "$work/report"
  echo "abidiff could not compare the ABI (status $status)"
  exit 1
fi
record_status=0
if [ -f "$records" ]; then
  /usr/bin/python3 "$here/record_layout.py" compare "$records" "$work/current.records" \
    >"$work/record_report" || record_status=$?
elif [ "$mode" = "--update" ]; then
  # The first table beside an existing description: every record is new to it.
  echo "no record table yet: $records" >"$work/record_report"
  record_status=4
else
  echo "the record table $records is missing: write it with"
  echo "  tests/packaging/abi_check.sh build/libLentaraSDK.so . --update"
  exit 1
fi
case "$record_status" in
  0 | 4 | 8) ;;
  *)
    cat "$work/record_report"
    echo "the record tables could not be compared (status $record_status)"
    exit 1
    ;;
esac

if [ "$status" -eq 0 ] && [ "$record_status" -eq 0 ]; then
  echo "the ABI of $name is the baseline's"
  [ "$mode" != "--update" ] || echo "nothing to update"
  exit 0
fi
cat "$work/report" "$work/record_report"
if [ "$breaking" -eq 0 ] && [ "$record_status" -le 4 ]; then
  echo "the ABI of $name adds to the baseline's and keeps the rest: compatible"
elif [ "$current_soname" != "$baseline_soname" ]; then
  echo "the ABI of $name breaks the baseline's under a new SONAME ($current_soname, the baseline's: $baseline_soname)"
else
  echo "the ABI of $name breaks programs built against the baseline and keeps its SONAME $current_soname"
  echo "an incompatible change needs a new major version (the SONAME's)"
  [ "$mode" != "--update" ] || echo "the baseline is left as it is"
  exit 1
fi
if [ "$mode" = "--update" ]; then
  write_baseline
else
  echo "when the change is intended, update the baseline in the same commit:"
  echo "  tests/packaging/abi_check.sh build/libLentaraSDK.so . --update"
fi
