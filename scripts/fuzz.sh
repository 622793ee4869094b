#!/usr/bin/env bash
# Runs every fuzz target of a sanitizer build for a fixed time, a few at a time, and fails when
# any of them finds something (a crash, a sanitizer report, a leak, a timeout).
#
#   scripts/fuzz.sh [build-dir] [seconds-per-target] [targets-at-once] [target...]
#
# Defaults: build-asan, 20 s, 2 at once, every target. Each run starts from the target's seed
# corpus in tests/fuzz/corpus/<name>/ (copied, so the repository's corpus stays as it is) with its
# dictionary when there is one. What a run finds is kept in <build-dir>/fuzz/<name>/ with its log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build-asan}" && pwd)"
seconds="${2:-20}"
jobs="${3:-2}"
shift $(( $# < 3 ? $# : 3 ))

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/tests/fuzz/*_fuzz; do
    name="$(basename "$binary")"
    targets+=("${name%_fuzz}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz targets in $build (a sanitizer build with clang has them)" >&2
  exit 1
fi

export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_target() {
  local name="$1" build="$2" seconds="$3" root="$4"
  local out="$build/fuzz/$name"
  rm -rf "$out"
  mkdir -p "$out/corpus" "$out/artifacts"
  cp "$root/tests/fuzz/corpus/$name/"* "$out/corpus/" 2>/dev/null || true
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
                 -artifact_prefix="$out/artifacts/" -print_final_stats=1)
  if [ -f "$root/tests/fuzz/$name.dict" ]; then
    options+=(-dict="$root/tests/fuzz/$name.dict")
  fi
  if (cd "$out" && "$build/tests/fuzz/${name}_fuzz" "${options[@]}" corpus > log.txt 2>&1); then
    echo "fuzz $name: nothing found in ${seconds} s ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/log.txt" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $name: FOUND SOMETHING, see $out/log.txt and $out/artifacts/"
    tail -n 60 "$out/log.txt"
    return 1
  fi
}
export -f run_target

printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_target "$@"' _ {} "$build" "$seconds" "$root"
