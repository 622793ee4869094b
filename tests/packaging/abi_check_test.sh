#!/usr/bin/env bash
# shellcheck disable=SC2317  # the edit_ functions are called by name from the table of cases
# abi_check.sh on small throwaway libraries built in a temporary folder (a source tree of the
# same shape: a library libLentaraSDK with headers under camera/include and legacy/include,
# installed by CMake): the baseline is written from a first build, then each case changes that
# tree, builds it and checks the answer of the comparison and of --update, and that a refused
# update leaves the baseline as it was.
set -euo pipefail
check="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/abi_check.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The first version: a record passed by value, a record that crosses only inside a
# std::vector, and a function for each.
write_tree() {
  local tree="$1"
  mkdir -p "$tree/camera/include/LentaraSDK" "$tree/legacy/include/LentaraSDK" "$tree/tests/packaging"
  cat >"$tree/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(AbiFixture CXX)
include(GNUInstallDirs)
set(FIXTURE_SOVERSION 1 CACHE STRING "")
add_library(LentaraSDK SHARED library.cpp)
target_include_directories(LentaraSDK PRIVATE camera/include legacy/include)
set_target_properties(LentaraSDK PROPERTIES SOVERSION ${FIXTURE_SOVERSION} CXX_VISIBILITY_PRESET hidden)
install(TARGETS LentaraSDK LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY camera/include/LentaraSDK legacy/include/LentaraSDK DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
EOF
  cat >"$tree/camera/include/LentaraSDK/LentaraSDK.h" <<'EOF'
#pragma once
#include <cstdint>
struct LxFormat {
    uint16_t width = 0;
    uint16_t height = 0;
};
__attribute__((visibility("default"))) int LxFormatArea(LxFormat format);
EOF
  cat >"$tree/legacy/include/LentaraSDK/LentaraCamSDK.h" <<'EOF'
#pragma once
#include <string>
#include <vector>
struct DeviceListData {
    std::string displayName;
    std::string devicePath;
};
__attribute__((visibility("default"))) int LcListDevices(std::vector<DeviceListData>& list);
EOF
  cat >"$tree/library.cpp" <<'EOF'
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>
int LxFormatArea(LxFormat format) { return format.width * format.height; }
int LcListDevices(std::vector<DeviceListData>& list) {
    list.assign(1, DeviceListData{"camera", "/dev/video0"});
    return 0;
}
#ifdef FIXTURE_ADDED_FUNCTION
__attribute__((visibility("default"))) int LxAddedFunction() { return 1; }
#endif
EOF
}

build_tree() {
  local tree="$1" type="$2" soversion="$3"
  if ! cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DFIXTURE_SOVERSION="$soversion" >"$tree/configure.log" 2>&1 ||
    ! cmake --build "$tree/build" >"$tree/build.log" 2>&1; then
    cat "$tree/configure.log" "$tree/build.log" 2>/dev/null
    return 1
  fi
}

# The changes, one per case.
edit_none() { :; }
edit_added_function() {
  sed -i '1i #define FIXTURE_ADDED_FUNCTION' "$1/library.cpp"
}
edit_added_record() {
  printf 'struct LxAddedRecord {\n    int value = 0;\n};\n' >>"$1/camera/include/LentaraSDK/LentaraSDK.h"
}
edit_by_value_member() {
  sed -i 's/    uint16_t height = 0;/&\n    uint16_t depth = 0;/' "$1/camera/include/LentaraSDK/LentaraSDK.h"
}
edit_vector_member() {
  sed -i 's/    std::string devicePath;/&\n    std::string serialNumber;/' "$1/legacy/include/LentaraSDK/LentaraCamSDK.h"
}
edit_removed_function() {
  sed -i '/LxFormatArea/d' "$1/camera/include/LentaraSDK/LentaraSDK.h" "$1/library.cpp"
}

write_tree "$work/base"
build_tree "$work/base" RelWithDebInfo 1
"$check" "$work/base/build/libLentaraSDK.so" "$work/base" --update >/dev/null ||
  { echo "the first baseline could not be written"; exit 1; }
grep -q "^DeviceListData size " "$work/base/tests/packaging/libLentaraSDK.records" ||
  fail "the record table does not list DeviceListData, which crosses inside a std::vector only"

# change | build type | SOVERSION | compare status | --update status | text of the answer
cases=(
  "none|RelWithDebInfo|1|0|0|is the baseline's"
  "added_function|RelWithDebInfo|1|0|0|compatible"
  "added_record|RelWithDebInfo|1|0|0|compatible"
  "by_value_member|RelWithDebInfo|1|1|1|keeps its SONAME"
  "vector_member|RelWithDebInfo|1|1|1|record changed: DeviceListData"
  "removed_function|RelWithDebInfo|1|1|1|keeps its SONAME"
  "by_value_member|RelWithDebInfo|2|0|0|under a new SONAME"
  "vector_member|RelWithDebInfo|2|0|0|under a new SONAME"
  "none|Release|1|1|1|no debug information"
)
for row in "${cases[@]}"; do
  IFS='|' read -r change type soversion want_compare want_update text <<<"$row"
  label="$change ($type, SOVERSION $soversion)"
  tree="$work/$change-$type-$soversion"
  write_tree "$tree"
  "edit_$change" "$tree"
  cp "$work/base/tests/packaging/"libLentaraSDK.* "$tree/tests/packaging/"
  build_tree "$tree" "$type" "$soversion" || { fail "$label does not build"; continue; }
  library="$tree/build/libLentaraSDK.so"

  status=0
  output="$("$check" "$library" "$tree" 2>&1)" || status=$?
  [ "$status" -eq "$want_compare" ] || fail "$label: the check answers $status, not $want_compare: $output"
  grep -qF "$text" <<<"$output" || fail "$label: the check does not say '$text': $output"

  status=0
  output="$("$check" "$library" "$tree" --update 2>&1)" || status=$?
  [ "$status" -eq "$want_update" ] || fail "$label: --update answers $status, not $want_update: $output"
  for file in libLentaraSDK.abi libLentaraSDK.records; do
    if [ "$want_update" -ne 0 ] && ! cmp -s "$work/base/tests/packaging/$file" "$tree/tests/packaging/$file"; then
      fail "$label: the refused --update changed $file"
    fi
  done
  # An accepted update leaves a baseline the same build then matches.
  if [ "$want_update" -eq 0 ]; then
    output="$("$check" "$library" "$tree" 2>&1)" ||
      fail "$label: the updated baseline does not match the build it came from: $output"
    grep -qF "is the baseline's" <<<"$output" || fail "$label: after --update the check says: $output"
  fi
  echo "$label: $want_compare / $want_update, '$text'"
done
exit "$failed"
