#!/usr/bin/env bash
# Sets up the machine, then builds and runs the whole test suite twice: a normal build, and an
# AddressSanitizer + UndefinedBehaviorSanitizer build with clang. Then every fuzz target of the
# sanitizer build runs for a short fixed time; anything one finds fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== normal build"
run_suite "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build (ASan + UBSan)"
run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLENTARA_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLENTARA_BUILD_BENCH=OFF -DLENTARA_BUILD_PYTHON=OFF
echo "== fuzzing (every target 20 s, two at a time)"
"$root/scripts/fuzz.sh" "$root/build-asan" 20 2
