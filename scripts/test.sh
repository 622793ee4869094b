#!/usr/bin/env bash
# Sets up the machine, then builds and runs the whole test suite twice: a normal build, and an
# AddressSanitizer + UndefinedBehaviorSanitizer build with clang. In the normal build every
# GoogleTest program also runs once whole, shuffled. A ThreadSanitizer build runs some of the
# programs the same way. Then every fuzz target of the sanitizer build runs
# for a short fixed time; anything one finds fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja -DLENTARA_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

# CTest runs each test in a process of its own, which hides what one test leaves to the next:
# here each GoogleTest program runs once more, all its tests in one process in a random order,
# started as CTest starts it (environment, umockdev-wrapper, working folder), all side by side.
# Each program's log is left in <build>/shuffled/.
run_shuffled() {
  local dir="$1" out="$1/shuffled" limit=900
  rm -rf "$out"
  mkdir -p "$out"
  ctest --test-dir "$dir" --show-only=json-v1 >"$out/tests.json"
  # One command file per program (NUL-separated: working folder, launcher, program), taken from
  # the first of its tests.
  /usr/bin/python3 - "$out" <<'PY'
import json, os, sys
out = sys.argv[1]
with open(os.path.join(out, "tests.json")) as listing:
    tests = json.load(listing)["tests"]
done = set()
for test in tests:
    command = test.get("command") or []
    filters = [i for i, arg in enumerate(command) if arg.startswith("--gtest_filter=")]
    if not filters:
        continue
    launch = command[:filters[0]]
    program = os.path.basename(launch[-1])
    if program in done:
        continue
    done.add(program)
    folder = next((p["value"] for p in test.get("properties", [])
                   if p["name"] == "WORKING_DIRECTORY"), out)
    with open(os.path.join(out, program + ".cmd"), "wb") as file:
        file.write(b"".join(arg.encode() + b"\0" for arg in [folder] + launch))
PY
  local -a names=() pids=()
  local cmd_file
  for cmd_file in "$out"/*.cmd; do
    local name
    name="$(basename "$cmd_file" .cmd)"
    local -a cmd=()
    mapfile -d '' -t cmd <"$cmd_file"
    (cd "${cmd[0]}" && exec timeout "$limit" "${cmd[@]:1}" --gtest_shuffle) >"$out/$name.log" 2>&1 &
    names+=("$name")
    pids+=("$!")
  done
  if [ ${#names[@]} -eq 0 ]; then
    echo "no GoogleTest programs found in $dir"
    return 1
  fi
  local failed=0 i
  for i in "${!names[@]}"; do
    local name="${names[$i]}" log="$out/${names[$i]}.log" status=0
    wait "${pids[$i]}" || status=$?
    local seed summary
    seed="$(sed -n "s/^Note: Randomizing tests' orders with a seed of \([0-9]*\).*/\1/p" "$log" | head -n 1)"
    summary="$(grep -E '^\[  (PASSED|FAILED)  \] [0-9]+ tests?' "$log" | tr '\n' ' ' || true)"
    echo "$name (seed ${seed:-?}): ${summary:-no summary}"
    if [ "$status" -ne 0 ]; then
      failed=1
      # The failing tests; the test it hung in; else (a crash) the end of the log.
      grep -E '^\[  FAILED  \] .*\(' "$log" | sed 's/^/  /' || true
      if [ "$status" -eq 124 ]; then
        echo "  timed out after $limit s in: $(grep -E '^\[ RUN      \]' "$log" | tail -n 1 || true)"
      elif ! grep -qE '^\[  FAILED  \] .*\(' "$log"; then
        tail -n 20 "$log" | sed 's/^/  /'
      fi
      local -a again=()
      mapfile -d '' -t again <"$out/$name.cmd"
      echo "  log: $log; the same order again:"
      echo "  (cd $(printf '%q' "${again[0]}") && $(printf '%q ' "${again[@]:1}")--gtest_shuffle --gtest_random_seed=${seed:-?})"
    fi
  done
  return "$failed"
}

echo "== normal build"
run_suite "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== normal build, each GoogleTest program whole and shuffled"
run_shuffled "$root/build"
echo "== distribution build (dpkg-buildflags' flags, library, programs and Python module)"
"$root/scripts/distribution-build.sh" "$root/build-dpkg" "$jobs"
echo "== sanitizer build (ASan + UBSan)"
run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLENTARA_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLENTARA_BUILD_BENCH=OFF -DLENTARA_BUILD_PYTHON=OFF
# To keep the run short this build makes only the GoogleTest programs that need no emulated
# board and the camera programs on the board (the process-wide manager from several threads and
# across fork, several cameras streamed from several threads), and runs each once whole and
# shuffled; first the probe that shows the suppressions hide nothing of ours.
echo "== ThreadSanitizer build, the suppression probe and some programs whole and shuffled"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLENTARA_SANITIZE_THREAD=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLENTARA_BUILD_BENCH=OFF -DLENTARA_BUILD_PYTHON=OFF
cmake --build "$root/build-tsan" -j "$jobs" --target foundation_tests camera_tests legacy_tests \
  camera_devtests race_probe
ctest --test-dir "$root/build-tsan" --output-on-failure -R '^tsan_' --timeout 300
run_shuffled "$root/build-tsan"
echo "== fuzzing (every target 20 s, two at a time)"
"$root/scripts/fuzz.sh" "$root/build-asan" 20 2
