#!/usr/bin/env bash
# Configuring against a GStreamer older than the library's minimum fails at configure time and
# says which version it needs; the same configure with that minimum gets past GStreamer. The
# older and the minimum GStreamer are pkg-config files of their own, found before the system's.
set -euo pipefail
source="$1"
cmake="${2:-cmake}"
minimum="1.20"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

configure() {
  local version="$1"
  local pc="$work/pc-$version"
  mkdir -p "$pc"
  local module
  for module in gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0 gstreamer-allocators-1.0; do
    printf 'Name: %s\nDescription: stand-in\nVersion: %s\nLibs:\nCflags:\n' \
      "$module" "$version" >"$pc/$module.pc"
  done
  PKG_CONFIG_PATH="$pc" "$cmake" -S "$source" -B "$work/build-$version" -DLENTARA_BUILD_TESTS=OFF \
    -DLENTARA_BUILD_BENCH=OFF -DLENTARA_BUILD_PYTHON=OFF >"$work/$version.log" 2>&1
}

if configure 1.18.0; then
  echo "configured against GStreamer 1.18.0"
  exit 1
fi
if ! grep -q "gstreamer-1.0 *>= *$minimum" "$work/1.18.0.log"; then
  echo "the failure does not name the minimum:"
  cat "$work/1.18.0.log"
  exit 1
fi
# At the minimum the GStreamer check passes (whatever a stand-in without libraries does later).
configure "$minimum.0" || true
if grep -q "gstreamer-1.0 *>= *$minimum" "$work/$minimum.0.log" &&
   grep -qi "could not be satisfied\|but version of" "$work/$minimum.0.log"; then
  echo "GStreamer $minimum.0 was refused:"
  cat "$work/$minimum.0.log"
  exit 1
fi
echo "GStreamer minimum $minimum declared"
