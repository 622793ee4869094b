#!/usr/bin/env bash
# Compares the ABI of a built libLentaraSDK with the baseline kept beside this script: the
# exported functions and data of both interfaces and the types of the public headers they use
# (types of the library's internals are left out, so the description is the same for every
# build of the same source). Any difference fails, with abidiff's report: a change the
# interface makes on purpose updates the baseline in the same commit,
#   tests/packaging/abi_check.sh build/libLentaraSDK.so . --update
# (from the project root, on a normal build with debug information).
set -euo pipefail
library="$1"
root="$(realpath "$2")"
mode="${3:-}"
baseline="$root/tests/packaging/libLentaraSDK.abi"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# What the exported functions and data reach, with the source folder left out of the paths of
# the compilation units, so that the description does not depend on where the tree is checked out.
describe() {
  abidw --headers-dir "$root/camera/include/LentaraSDK" --headers-dir "$root/legacy/include/LentaraSDK" \
    --exported-interfaces-only --drop-private-types --no-corpus-path --no-comp-dir-path \
    --no-show-locs --no-elf-needed --type-id-style hash --out-file "$2" "$1"
  sed -i "s|path='${root//|/\\|}/|path='|g" "$2"
}

if [ "$mode" = "--update" ]; then
  describe "$library" "$baseline"
  echo "wrote $baseline"
  exit 0
fi

describe "$library" "$work/current.abi"
status=0
abidiff "$baseline" "$work/current.abi" >"$work/report" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  echo "the ABI of $(basename "$library") is the baseline's"
  exit 0
fi
cat "$work/report"
if [ $((status & 3)) -ne 0 ]; then
  echo "abidiff could not compare the ABI (status $status)"
elif [ $((status & 8)) -ne 0 ]; then
  echo "the ABI of $(basename "$library") changed incompatibly against $baseline"
else
  echo "the ABI of $(basename "$library") differs from $baseline (a changed type or parameter breaks programs built against the old one; an addition does not)"
fi
echo "if the change is intended, update the baseline in the same commit:"
echo "  tests/packaging/abi_check.sh build/libLentaraSDK.so . --update"
exit 1
