#!/usr/bin/env bash
# Lower layers never include higher ones: each rule names a folder and the include prefixes its
# files must not use. Includes are written from the project root, so the prefix tells the layer.
set -uo pipefail
root="$1"
failed=0

forbid() {
  local folder="$1"; shift
  local pattern
  pattern="$(printf '%s|' "$@")"
  pattern="${pattern%|}"
  local hits
  hits="$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"($pattern)" "$root/$folder" \
    --include='*.h' --include='*.cpp' 2>/dev/null)"
  if [ -n "$hits" ]; then
    echo "$folder/ includes what lies above it:"
    echo "$hits"
    failed=1
  fi
}

# The foundation knows nothing of cameras, bindings or the tests.
forbid foundation camera/ python/ legacy/ tests/
# Device and file formats are pure: no I/O layer, no logger, no camera classes.
forbid camera/formats foundation/ camera/api camera/manager camera/cameras camera/families \
  camera/firmware camera/profiles python/ legacy/ tests/
# The legacy interface stands beside the current camera classes: it may use the foundation, the
# formats, the FX3 access layer and the public headers, never the camera model itself.
forbid legacy camera/cameras camera/families camera/manager camera/api camera/profiles \
  camera/firmware/Lx python/ tests/
# The library never reaches into the bindings or the tests.
forbid camera python/ tests/

[ "$failed" -eq 0 ] && echo "layering ok"
exit "$failed"
