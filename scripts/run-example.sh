#!/usr/bin/env bash
# Sets up the machine, builds the SDK and runs its example: discover cameras, open the first,
# list its formats and grab a few frames.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-example" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLENTARA_BUILD_TESTS=OFF -DLENTARA_BUILD_BENCH=OFF -DLENTARA_BUILD_PYTHON=OFF
cmake --build "$root/build-example" --target lentara_example
"$root/build-example/examples/lentara_example" "$@"
